// The HTTP methods of the control, as plain functions (GBK texts in and out).
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kvq::util {

// 0 when downloaded; -1 when URL or FileName is empty; -6 when the download or
// the file failed. An error page is stored like any other answer.
int HttpDownloadFile(std::string_view url, std::string_view gbk_file_name);

// FileName may list several paths joined by "|"; they are uploaded one after
// the other (form text "SGH") while the busy window is shown, stopping at the
// first failure. 1 when every file was uploaded, 0 when one failed, -1 when
// the URL cannot be parsed.
int HttpFileUpload(std::string_view gbk_file_names, std::string_view url);

// Uploads each of the "|"-joined files to server:port/object with the form
// text upLoadData, stopping at the first failure, and returns the answers
// joined by "|". wait_ui != 0 shows the busy window, result_ui != 0 a message
// box "上传成功" or "上传失败" captioned "错误信息". `on_after` (the event
// OnAftersUpLoadImageEx3) receives the same text before the function returns.
std::string sUpLoadImageEx3(std::string_view gbk_file_names, std::string_view server_name, int port,
                            std::string_view object_name, std::string_view gbk_upload_data,
                            int wait_ui, int result_ui,
                            const std::function<void(const std::string&)>& on_after);

// "a|b|c" -> {"a", "b", "c"}; an empty text is one empty path.
std::vector<std::string_view> SplitFileList(std::string_view joined);

}  // namespace kvq::util
