// A link to the terminal: one carrier (TCP or USB HID) of the device
// session's packets. The session owns one link per carrier and hands each
// exchange the link it chose for it (see DeviceSession::UseLink); what is
// common to both - the exchange gate, the receive buffer, the log, the
// deadlines - stays with the session, and the links use it through the
// session they belong to.
//
// Results are 0, 27 (the terminal answered a cancel) or a negative code.
// Receives fill the session's receive buffer and run inside the session's
// receive bracket (cancel routing, one deadline for the whole reply).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "devicelink/link_deadline.h"
#include "devicelink/packet.h"

namespace kvq {

struct LinkInfo;

// Told after each piece of a long transfer: bytes on their way so far and
// the bytes of the whole transfer (both counting the frame's CRC position).
using TransferProgress = std::function<void(std::size_t position, std::size_t whole)>;

class TerminalLink {
 public:
  virtual ~TerminalLink() = default;

  // --- sending (the frame is sealed here)
  [[nodiscard]] virtual int SendFrame(std::uint8_t tag, FrameBuffer& frame) = 0;       // checked
  [[nodiscard]] virtual int SendShortFrame(std::uint8_t tag, FrameBuffer& frame) = 0;  // checked, one write
  [[nodiscard]] virtual int SendBulkFrame(std::uint8_t tag, FrameBuffer& frame) = 0;   // no CRC
  // A bulk frame whose sender tells `progress` (may be empty) where it is;
  // over HID an answer report is read after every `reports_per_answer`
  // reports (0: none).
  [[nodiscard]] virtual int SendBulkFrameWithProgress(std::uint8_t tag, FrameBuffer& frame,
                                                      int reports_per_answer,
                                                      const TransferProgress& progress) = 0;
  // The terminal update's sender (a sealed bulk frame) with its own pacing.
  [[nodiscard]] virtual int SendUpdate(const FrameBuffer& frame, const TransferProgress& progress) = 0;
  // The tag alone, no answer read: the reply is the exchange's to receive.
  // 0 or -4.
  [[nodiscard]] virtual int WriteTag(std::uint8_t tag) = 0;
  // The tag alone, and over HID the one answer report that follows it.
  [[nodiscard]] virtual int SendBareTag(std::uint8_t tag) = 0;

  // --- receiving, into the session's receive buffer
  // The tag as a signed value; a failed read gives its code with *failed set.
  virtual int ReceiveTag(bool* failed) = 0;
  [[nodiscard]] virtual int ReceiveFrame(std::uint8_t expected_tag, bool check_crc,
                                         bool acknowledge_flow) = 0;
  [[nodiscard]] virtual int ReceiveSplit(std::uint8_t expected_tag, bool acknowledge_flow) = 0;
  // The one-report answer of a setting or a capture start: 0 when its tag is
  // `expected`, -7 for another; a failed read gives -7 over TCP and the
  // read's own code over HID, with *failed set.
  [[nodiscard]] virtual int ReceiveAnswerTag(std::uint8_t expected, bool* failed) = 0;

  // --- link check and cancel
  // The carrier's part of the link check (connect or open, date and time,
  // the answer).
  virtual LinkInfo CheckLink() = 0;
  // Makes the link ready for an exchange: HID closes and reopens the
  // session's endpoint so that no stale report is read as the answer (-3
  // when the terminal is not attached); TCP keeps its connection (0).
  [[nodiscard]] virtual int OpenAfresh() = 0;
  // Before a transfer that goes on an endpoint of its own: HID needs the
  // terminal attached (-3) and lets the session's endpoint go, which would
  // otherwise queue every report nobody reads; TCP: 0.
  [[nodiscard]] virtual int PrepareOwnTransfer() = 0;
  // Writes the cancel to the exchange that waits on this link.
  [[nodiscard]] virtual int WriteCancel() = 0;
  // The cancel as an exchange of its own, while nothing is out.
  [[nodiscard]] virtual int CancelIdle() = 0;
  // How long a cancelled wait goes on for the terminal's answer.
  virtual int cancel_grace_ms() const = 0;
  // Makes every read fail and forgets the connection or handle; the next
  // exchange connects or opens afresh.
  virtual void Cut() = 0;
  // Is a receive waiting for the terminal on this link?
  virtual bool reading() const = 0;
  // When reads give up (armed for a whole reply by the session).
  virtual ReadDeadline& deadline() = 0;

  // --- what differs between the terminal's two sides
  // A sent frame is answered report by report (HID), so no answer of its
  // own follows; over TCP the terminal answers the frame as a whole.
  virtual bool answers_each_report() const = 0;
  // Does a bulk send move in steps worth showing (HID reports), or go as
  // one write (TCP)?
  virtual bool sends_in_steps() const = 0;
  // The terminal's network side takes the camera in the first character of
  // a frame file name and the automatic cut in a frame request.
  virtual bool frame_request_names_camera() const = 0;
  // Does the evaluation's answer carry a CRC worth checking? (Not on the
  // USB side.)
  virtual bool evaluation_answer_checked() const = 0;
  // The tag the last reply began with, when one was read on a link that is
  // still there.
  virtual std::optional<std::uint8_t> last_reply_tag() const = 0;
};

}  // namespace kvq
