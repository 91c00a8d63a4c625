/* The device library's exports, each written once: ordinal, name, parameter
 * list (its callback shape among the parameters). The library's prototypes
 * and ordinal table, and the service's binding of the library, are all made
 * from this list:
 *
 *   KVQDLL_EXPORTS(X)
 *   X(ordinal, name, (parameters))  one per export
 *
 * Every export returns int. Names are the control method that performs the
 * same operation where there is one (without its prefix), otherwise what is
 * known of the call (CommandN: the service command that uses it). Sorted by
 * ordinal. Included by kvqdll.h, after the callback shapes. */
#ifndef KVQDLL_KVQDLL_EXPORTS_H
#define KVQDLL_KVQDLL_EXPORTS_H

/* clang-format off */
#define KVQDLL_EXPORTS(X) \
  X(1, TellerInfo, (const char* teller_name, const char* teller_no, const char* teller_photo)) \
  X(3, CallNumber, (const char* teller_name, const char* teller_no, const char* teller_photo, const char* number)) \
  X(5, FileUpload, (const char* file_name)) \
  X(6, FileDelete, (const char* file_name)) \
  X(7, GetFileList, (char* list, int size)) \
  X(8, StartEvaluator, (const char* teller_name, const char* teller_no, const char* teller_photo, int timeout, KVQDllCallbackL cb)) \
  X(9, StartInfo, (const char* voice_str, const char* info, int timeout, KVQDllCallbackA cb)) \
  X(10, StartSign, (const char* pdf_path, const char* xml_path, const char* location, const char* voice_str, int timeout, KVQDllCallbackS cb)) \
  X(11, StartFace, (KVQDllCallbackJ cb)) \
  X(13, PaymentInfo, (const char* qr_code, const char* info, int timeout, KVQDllCallbackA cb)) \
  X(15, SetVolume, (int value)) \
  X(16, SetBrightness, (int value)) \
  X(17, ReadID, (KVQDllCallbackJ cb)) \
  X(18, CancelOperate, (void)) \
  X(23, SignPicture, (const char* xml_path, const char* picture_path, KVQDllCallbackA cb)) \
  X(24, StartKeyboard, (int timeout, int num_type, KVQDllCallbackB cb)) \
  X(25, ReadFingerprint, (int timeout, const char* picture_path, KVQDllCallbackA cb)) \
  X(27, GetVer, (char* version_100)) \
  X(29, PDFConfirm, (const char* pdf_path, int timeout, KVQDllCallbackA cb)) \
  X(31, StartVideoRec, (const char* file_name, KVQDllCallbackB cb)) \
  X(32, GetFrame, (const char* file_name, KVQDllCallbackA cb)) \
  X(33, Base64ToFile, (const char* base64, const char* file_name)) \
  X(36, StartFormInfo, (const char* info, int timeout, const char* show_info, KVQDllCallbackB cb)) \
  X(38, SetMode, (int mode)) \
  X(45, WordToPDF, (const char* word_path, const char* pdf_path)) \
  X(48, StartSignWithRec, (const char* pdf_path, int sign_type, const char* location, const char* video_path, int timeout, int fp_width, int sign_width, KVQDllCallbackSPlus cb)) \
  X(56, StartFaceCompare, (KVQDllCallbackJ cb, const char* photo, int my_type)) \
  X(57, GetFrameWithIndex, (int index, KVQDllCallbackB cb)) \
  X(59, StopPreview, (int my_type)) \
  X(60, GetSN, (char* serial_100)) \
  X(61, StartRecord, (const char* file_name)) \
  X(62, StopRecord, (void)) \
  X(63, GetCamera, (char* resolutions_1024)) \
  X(64, SetCamera, (int resolution_index)) \
  X(65, UpLoadImageEx3, (const char* file_name, const char* server_name, int port, const char* object_name, const char* upload_data, int wait_ui, int result_ui, char* respond_4096)) \
  X(67, StartPreview, (int reserved, int my_type, KVQDllCallbackD cb)) \
  X(69, FPCompare, (int my_type, const char* fp1, const char* fp2)) \
  X(74, StartGetFrame, (void)) \
  X(75, StopGetFrame, (char* frame_base64, int size)) \
  X(89, PreviewFrameToFile, (const char* file_name)) \
  X(90, ForceStopRecord, (void)) \
  X(91, GetIndexedFrame, (int index, KVQDllCallbackB cb)) \
  X(110, KeyWordTemplateSign, (const char* template_json, const char* signature, int timeout, KVQDllCallbackS cb)) \
  X(113, StartIDCapture, (void)) \
  X(114, StopIDCapture, (char* json_large)) \
  X(115, GetTemplateVer, (char* version_large)) \
  X(116, UpdateTemplate, (const char* template_json)) \
  X(117, SetMirrorImage, (int flag)) \
  X(118, UpdateIDFace, (const char* face_base64, const char* id_base64)) \
  X(131, StartSignEx4, (const char* pdf_path, int sign_type, const char* location, int show_sign_and_finger_type, int timeout, const char* prompt_message, int pm_mode, const char* sign_declaration, int fp_width, int sign_width, int line_width, KVQDllCallbackS cb)) \
  X(132, ComparePictures, (const char* image1, const char* image2)) \
  X(133, UpdateFile, (const char* file_name, int show_progress, KVQDllCallbackA cb)) \
  X(161, ReadFingerprintEx, (int timeout, KVQDllCallbackF cb)) \
  X(163, KeyWordSign, (const char* pdf_path, const char* location, int timeout, const char* key_word, int offset, KVQDllCallbackS cb)) \
  X(164, SetSnap, (int is_snap)) \
  X(170, GetFrameEx, (const char* file_name, KVQDllCallbackA cb)) \
  X(182, StartSignRMTA, (const char* pdf_path, int sign_type, const char* location, int is_snap, int sign_setting, int timeout, KVQDllCallbackSPlus cb)) \
  X(183, EditStartSignRMTA, (int edit_type)) \
  X(208, SetIsAutoCut, (int is_auto_cut)) \
  X(226, SetSignWidth, (int sign_width)) \
  X(229, GetLiveFrame, (KVQDllCallbackB cb)) \
  X(231, SetSignImgLocation, (const char* sign_img_location)) \
  X(232, KeyWordSignEx1, (const char* pdf_path, const char* location, int timeout, const char* key_word, int offset, int sign_num, int sign_type, int sign_option, const char* sign_voice_str, KVQDllCallbackS cb)) \
  X(233, SetSignOption, (int sign_option))
/* clang-format on */

#endif /* KVQDLL_KVQDLL_EXPORTS_H */
