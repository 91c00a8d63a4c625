/*
 * Holds the table that explains numeric codes in Chinese and English, and the two ways to read it.
 * CodeTexts hands out the whole table, while FindCodeText looks up one code. Rows carry a scope
 * that separates operation results from failures of the method call itself. The table is constant
 * and has static storage, so spans and pointers into it stay valid while the program runs.
 */
#include "common/result_texts.h"

#include "common/result_codes.h"

namespace kvq {
namespace {

// The texts are UTF-8 (u8 literals): narrow literals of this tree are GBK.
#define KVQ_U8(s) reinterpret_cast<const char*>(u8##s)

// These three names are local to this file; the table below gives each its texts.
constexpr std::int32_t kNotSupported = -100;  // an export the device library in use lacks
constexpr std::int32_t kProgress = 1;         // an intermediate answer of a signing that goes on
constexpr std::int32_t kUnknownCommand = -1000;  // the bridge service's answer to a type it does not know

// A row holds the code, its scope, the Chinese text and the English text. Codes must stay unique
// across both scopes, because the lookup compares the code alone and a second row with the same
// code would not be reached. The invocation codes are written as unsigned hex and cast to the
// signed type of the field: 0x80020003 becomes -2147352573.
const CodeText kTexts[] = {
    {kOk, CodeScope::kResult, KVQ_U8("成功"), "success"},
    {kProgress, CodeScope::kResult, KVQ_U8("中间结果, 操作仍在进行"),
     "an intermediate answer; the operation goes on"},
    {kCancelled, CodeScope::kResult, KVQ_U8("操作已取消"), "the operation was cancelled"},
    {kErrInvalidArg, CodeScope::kResult,
     KVQ_U8("参数无效(为空、缺少或超出范围), 或无法启动工作线程, 或无权执行该操作"),
     "invalid argument (empty, missing or out of range), no worker thread could be started, or the "
     "caller may not do this"},
    {kErrRefused, CodeScope::kResult, KVQ_U8("终端拒绝了该操作"), "the terminal refused the operation"},
    {kErrUnreachable, CodeScope::kResult, KVQ_U8("无法连接终端: 网络连接失败, 或未接入USB终端"),
     "the terminal cannot be reached: the network connection failed, or no USB terminal is attached"},
    {kErrSend, CodeScope::kResult, KVQ_U8("向终端发送数据失败"), "sending to the terminal failed"},
    {kErrReceive, CodeScope::kResult, KVQ_U8("接收终端数据失败(连接断开或数据不完整)"),
     "receiving from the terminal failed (connection closed or data cut short)"},
    {kErrLocalFile, CodeScope::kResult, KVQ_U8("本地文件无法打开、读取或写入, 或文件为空"),
     "a local file cannot be opened, read or written, or is empty"},
    {kErrProtocol, CodeScope::kResult,
     KVQ_U8("终端忙(另一个操作正在等待终端)或应答有误"),
     "the terminal is busy (another operation is waiting for it) or answered wrongly"},
    {kErrStop, CodeScope::kResult, KVQ_U8("终端停止了该操作"), "the terminal stopped the operation"},
    {kErrBadData, CodeScope::kResult, KVQ_U8("终端返回的数据无法使用"),
     "the terminal's reply data cannot be used"},
    {kNotSupported, CodeScope::kResult, KVQ_U8("设备库不支持该功能"),
     "the device library does not support this function"},
    {kUnknownCommand, CodeScope::kResult, KVQ_U8("服务不认识该命令类型"), "the service does not know this command type"},

    {static_cast<std::int32_t>(0x80020003u), CodeScope::kInvocation, KVQ_U8("该方法尚未实现"),
     "the method is not implemented"},
    {static_cast<std::int32_t>(0x80020005u), CodeScope::kInvocation, KVQ_U8("参数类型不匹配"),
     "an argument has the wrong type"},
    {static_cast<std::int32_t>(0x80020006u), CodeScope::kInvocation, KVQ_U8("没有这个方法"),
     "no method of that name or ID"},
    {static_cast<std::int32_t>(0x80020009u), CodeScope::kInvocation, KVQ_U8("方法执行时出现意外错误"),
     "the method failed unexpectedly"},
    {static_cast<std::int32_t>(0x8002000Eu), CodeScope::kInvocation, KVQ_U8("参数个数不对"),
     "wrong number of arguments"},
    {static_cast<std::int32_t>(0x80070006u), CodeScope::kInvocation, KVQ_U8("控件无效或已销毁"),
     "the control is invalid or destroyed"},
};

#undef KVQ_U8

}  // namespace

std::span<const CodeText> CodeTexts() { return kTexts; }

// Walks the table from the top and returns the first match. A code without a row gives nullptr, so
// callers must check before reading the texts.
const CodeText* FindCodeText(std::int32_t code) {
  for (const CodeText& text : kTexts) {
    if (text.code == code) return &text;
  }
  return nullptr;
}

}  // namespace kvq
