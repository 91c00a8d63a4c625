/*
 * Summarises a UTF-8 text first, then converts only that summary to GBK.
 */
#include "dispatcher/log_summary.h"

#include "platform/text.h"

namespace kvq::service::dispatch {

std::string MessageForLog(std::string_view text) { return plat::Utf8ToGbk(Utf8SummaryForLog(text)); }

}  // namespace kvq::service::dispatch
