// The control's interaction methods: the DoKVQ_ / DoVBLO_ methods start
// their operation and its answer becomes the OnAfter event the interface
// table names; the VBLO_ card methods answer on the caller's thread.
#include <cstdint>
#include <string>
#include <utility>

#include "control/kvq_ctrl.h"
#include "control/method_registry.h"
#include "ops/interaction.h"

namespace {

using kvq::CKVQCtrl;
namespace ops = kvq::ops;

// Starts the interactive operations and shows the counter cards. The functions that use StartAsync
// move their strings into an operation built on the session pointer and return the code of the
// start, not the customer's answer. The two card templates fill a CounterCard and show it at once
// on the dereferenced session, so their return value is the result of showing it. HallEvaluate
// joins both ways: it fills the same card type but moves it into a started operation.
std::int32_t StartInfo(CKVQCtrl& c, std::string VoiceStr, std::string info) {
  return c.StartAsync(ops::MakeStartInfo(c.session(), std::move(VoiceStr), std::move(info)));
}

std::int32_t StartFormInfo(CKVQCtrl& c, std::string info, std::int32_t TimeOut) {
  return c.StartAsync(ops::MakeStartFormInfo(c.session(), std::move(info), TimeOut));
}

std::int32_t StartKeyboard(CKVQCtrl& c, std::int32_t TimeOut, std::int32_t num) {
  return c.StartAsync(ops::MakeStartKeyboard(c.session(), TimeOut, num));
}

std::int32_t StartEvaluator(CKVQCtrl& c, std::string TellerName, std::string TellerNo,
                            std::string TellerPhoto) {
  return c.StartAsync(ops::MakeStartEvaluator(c.session(), std::move(TellerName),
                                              std::move(TellerNo), std::move(TellerPhoto)));
}

// The state is a template argument, not a host argument: each registered name gets its own
// instance with the state built in, and the host cannot choose it.
template <ops::HallState kState>
std::int32_t CardWithoutNumber(CKVQCtrl& c, std::string photo, std::string Head, std::string Name,
                               std::string PoliceNo, std::string WindowNo,
                               std::string BusinessScope, std::int32_t ServiceScore,
                               std::string Motto) {
  // The card is filled by position, so the empty braces in third place matter: they leave the
  // number blank and keep Name and what follows in their own fields. Without them Name would land
  // in the number's place and the later values would shift too.
  const ops::CounterCard card{std::move(photo),    std::move(Head),     {},
                              std::move(Name),     std::move(PoliceNo), std::move(WindowNo),
                              std::move(BusinessScope), ServiceScore, std::move(Motto)};
  return ops::ShowCounterCard(*c.session(), kState, card);
}

// Same as CardWithoutNumber except that Number comes between Head and Name, both in the host's
// argument list and in the card.
template <ops::HallState kState>
std::int32_t CardWithNumber(CKVQCtrl& c, std::string photo, std::string Head, std::string Number,
                            std::string Name, std::string PoliceNo, std::string WindowNo,
                            std::string BusinessScope, std::int32_t ServiceScore,
                            std::string Motto) {
  const ops::CounterCard card{std::move(photo),    std::move(Head),     std::move(Number),
                              std::move(Name),     std::move(PoliceNo), std::move(WindowNo),
                              std::move(BusinessScope), ServiceScore, std::move(Motto)};
  return ops::ShowCounterCard(*c.session(), kState, card);
}

// TimeOut stands second in the host's list but is no part of the card; it goes to the operation
// separately. There is no photo argument, so the card's first field is left empty.
std::int32_t HallEvaluate(CKVQCtrl& c, std::string Head, std::int32_t TimeOut, std::string Number,
                          std::string Name, std::string PoliceNo, std::string WindowNo,
                          std::string BusinessScope, std::int32_t ServiceScore,
                          std::string Motto) {
  // Not const, unlike the cards above, because it is moved into the operation below; a const card
  // would be copied instead.
  ops::CounterCard card{{},
                        std::move(Head),
                        std::move(Number),
                        std::move(Name),
                        std::move(PoliceNo),
                        std::move(WindowNo),
                        std::move(BusinessScope),
                        ServiceScore,
                        std::move(Motto)};
  return c.StartAsync(ops::MakeHallEvaluate(c.session(), TimeOut, std::move(card)));
}

KVQ_REGISTER_METHOD(DoKVQ_StartInfo, StartInfo);
KVQ_REGISTER_METHOD(DoKVQ_StartFormInfo, StartFormInfo);
KVQ_REGISTER_METHOD(DoKVQ_StartKeyboard, StartKeyboard);
KVQ_REGISTER_METHOD(DoKVQ_StartEvaluator, StartEvaluator);
// The chosen template decides how many arguments the host must pass: the names using
// CardWithoutNumber take eight and those using CardWithNumber take nine, with Number third.
KVQ_REGISTER_METHOD(VBLO_BeforeCalling, CardWithoutNumber<ops::HallState::kBeforeCalling>);
KVQ_REGISTER_METHOD(VBLO_AfterCalling, CardWithNumber<ops::HallState::kAfterCalling>);
KVQ_REGISTER_METHOD(VBLO_BusinessProcessing, CardWithNumber<ops::HallState::kBusinessProcessing>);
KVQ_REGISTER_METHOD(VBLO_SuspendService, CardWithoutNumber<ops::HallState::kSuspendService>);
KVQ_REGISTER_METHOD(DoVBLO_StartEvaluate, HallEvaluate);

}  // namespace
