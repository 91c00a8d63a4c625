// The rows below are the interface as hosts know it; they are parsed once
// into MethodInfo / EventInfo. Parameter lists are written as "type Name"
// pairs separated by commas, type being "long" or "text".
#include "control/interface_table.h"

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace kvq {
namespace {

// Holds the control's interface as two constexpr row arrays and turns them, on first use, into
// MethodInfo and EventInfo lists with indexes by dispid, by name and, for events, by message
// number. GetTables builds the single Tables object; Methods and Events hand out its lists in row
// order, and the Find functions return pointers into those lists, or null. Nothing changes the
// lists or maps after construction, so these pointers and spans stay valid for the life of the
// process and lookups need no lock. FamilyName stands apart: it maps a Family to a readable label
// without touching the tables.
struct MethodRow {
  // Must be unique among the methods. The index keeps the first row with a given number, so a
  // second one would still be listed by Methods() but could not be found by its dispid.
  int dispid;
  // Also the key of the name index, so it must be unique and is matched exactly, including case.
  const char* name;
  // An empty string means no parameters, as for KVQ_GetSN. The order of the pairs is the order of
  // the arguments in a call.
  const char* params;
  // kNone marks a method without a result, such as SetScore or vZoomIn.
  ValueType result;
  // Name of the event that belongs to the method, or an empty string. Nothing here checks it
  // against kEventRows, so a typing error would only show when the event is looked up. Several
  // methods may share one event: DoKVQ_StartFace and DoKVQ_StartFaceWithImg both name
  // OnAfterKVQ_StartFace.
  const char* event;
  // Carried through to MethodInfo as a grouping tag; no index is built on it.
  Family family;
};

// Rows fill this struct by position. The name and args fields are both plain C strings, so
// swapping them in a row would still compile. A new field needs a default and a place at the end
// if the existing rows are to stay as they are.
struct EventRow {
  // Numbered separately from the methods: 1 is KVQ_Bind as a method and OnAfterKVQ_PDFConfirm as
  // an event. That is why events have an index of their own.
  int dispid;
  const char* name;
  const char* args;
  // Number by which FindEventByMessage finds the event; 0 means it has none. Non-zero values must
  // be unique, because the index keeps only the first row for a number. They are independent of
  // the dispid: OnAfterKVQ_StartSign has dispid 5 and message number 1.
  int message_n;
  // Goes together with message_n: the kPosted and kSent rows have a non-zero number, while the
  // kFiredByMethod and kNotFired rows have 0. Keep the two in step when adding or changing a row.
  EventDelivery delivery;
  // Defaults to false so that rows can leave it out; OnAfterRMTA_StartSign is the one row that
  // sets it.
  bool values_on_progress = false;
};

// clang-format off
constexpr MethodRow kMethodRows[] = {
    {-552, "AboutBox", "", ValueType::kNone, "", Family::kHost},
    {1, "KVQ_Bind", "long DeviceNum", ValueType::kLong, "", Family::kHost},
    {2, "GetFileBase64", "text FileFullName", ValueType::kText, "", Family::kFileUtil},
    {3, "DoKVQ_PDFConfirm", "text PDFPath, long TimeOut", ValueType::kLong, "OnAfterKVQ_PDFConfirm", Family::kSignature},
    {4, "DoKVQ_ReadFingerprint", "long TimeOut, text FileFullName", ValueType::kLong, "OnAfterKVQ_ReadFingerprint", Family::kFingerprint},
    {5, "DoKVQ_SignName", "text XmlPath, text SignNamePath, text info", ValueType::kLong, "OnAfterKVQ_SignName", Family::kNameSigning},
    {6, "KVQ_TellerInfo", "text TellerName, text TellerNo, text TellerPhoto", ValueType::kLong, "", Family::kInfoBoards},
    {7, "KVQ_CallNumber", "text TellerName, text TellerNo, text TellerPhoto, text Number", ValueType::kLong, "", Family::kInfoBoards},
    {8, "KVQ_PaymentInfo", "text QR_Code, text info", ValueType::kLong, "", Family::kInfoBoards},
    {9, "KVQ_FileUpload", "text FileName", ValueType::kLong, "OnAfterKVQ_FileUpload", Family::kFileTransfer},
    {10, "KVQ_FileDelete", "text FileName", ValueType::kLong, "OnAfterKVQ_FileDelete", Family::kFileTransfer},
    {11, "KVQ_GetFileList", "", ValueType::kText, "OnAfterKVQ_GetFileList", Family::kFileTransfer},
    {12, "DoKVQ_StartInfo", "text VoiceStr, text info", ValueType::kLong, "OnAfterKVQ_StartInfo", Family::kInteractive},
    {13, "DoKVQ_StartSign", "text PDFPath, text XmlPath, text Location, text VoiceStr, long TimeOut", ValueType::kLong, "OnAfterKVQ_StartSign", Family::kSignature},
    {14, "DoKVQ_StartEvaluator", "text TellerName, text TellerNo, text TellerPhoto", ValueType::kLong, "OnAfterKVQ_StartEvaluator", Family::kInteractive},
    {15, "DoKVQ_StartFace", "", ValueType::kLong, "OnAfterKVQ_StartFace", Family::kFace},
    {16, "KVQ_SetVolume", "long Value", ValueType::kLong, "", Family::kInfoBoards},
    {17, "KVQ_SetBrightness", "long Value", ValueType::kLong, "", Family::kInfoBoards},
    {18, "DoKVQ_ReadID", "", ValueType::kLong, "OnAfterKVQ_ReadID", Family::kIdCard},
    {19, "KVQ_Update", "", ValueType::kLong, "", Family::kFileTransfer},
    {20, "KVQ_CancelOperate", "", ValueType::kLong, "", Family::kInfoBoards},
    {21, "DoKVQ_StartKeyboard", "long TimeOut, long num", ValueType::kLong, "OnAfterKVQ_StartKeyboard", Family::kInteractive},
    {22, "KVQ_GetVer", "", ValueType::kText, "", Family::kInfoBoards},
    {23, "KVQ_ShowPDF", "text PDFPath, long TimeOut", ValueType::kLong, "", Family::kSignature},
    {24, "Base64ToFile", "text Base64, text FileName", ValueType::kLong, "", Family::kFileUtil},
    {25, "KVQ_ShowTip", "text info", ValueType::kLong, "", Family::kInfoBoards},
    {26, "KVQ_GetFrame", "text FileName", ValueType::kLong, "OnAfterKVQ_GetFrame", Family::kTerminalCamera},
    {27, "DoKVQ_StartFormInfo", "text info, long TimeOut", ValueType::kLong, "OnAfterKVQ_StartFormInfo", Family::kInteractive},
    {28, "DoKVQ_GetFrameWithIDInfo", "", ValueType::kLong, "OnAfterKVQ_GetFrameWithIDInfo", Family::kIdCard},
    {29, "WordToPDF", "text WordPath, text PDFPath", ValueType::kLong, "", Family::kHttpDocument},
    {30, "DoKVQ_FPOperation", "long type, text Name, text Number, long TimeOut", ValueType::kLong, "OnAfterKVQ_FPOperation", Family::kFingerprint},
    {31, "DoKVQ_StartFaceWithImg", "text photo", ValueType::kLong, "OnAfterKVQ_StartFace", Family::kFace},
    {32, "DoKVQ_StartRemoteVideo", "", ValueType::kLong, "OnAfterKVQ_StartRemoteVideo", Family::kTerminalCamera},
    {33, "DoKVQ_StartVideoRec", "text FileName", ValueType::kLong, "OnAfterKVQ_StartVideoRec", Family::kTerminalCamera},
    {34, "DoKVQ_StartFaceCompare", "text photo, long type", ValueType::kLong, "OnAfterKVQ_StartFaceCompare", Family::kFace},
    {35, "DoKVQ_GetFrameWithIndex", "long Index", ValueType::kLong, "OnAfterKVQ_GetFrameWithIndex", Family::kTerminalCamera},
    {36, "HttpFileUpload", "text FileName, text URL", ValueType::kLong, "", Family::kHttpDocument},
    {37, "sUpLoadImageEx3", "text FileName, text serverName, long usPort, text objectName, text upLoadData, long bWaitUI, long bRetUI", ValueType::kText, "OnAftersUpLoadImageEx3", Family::kHttpDocument},
    {38, "KVQ_StartPreview", "long type", ValueType::kLong, "OnAfterKVQ_StartPreview", Family::kCameraPreview},
    {39, "KVQ_StopPreview", "long type", ValueType::kLong, "", Family::kCameraPreview},
    {40, "DoKVQ_StartFaceWithVideo", "text VideoPath", ValueType::kLong, "OnAfterKVQ_StartFaceWithVideo", Family::kFace},
    {41, "WordToPDFBase64", "text WordPath", ValueType::kText, "", Family::kHttpDocument},
    {42, "KVQ_StartRecord", "text FileName", ValueType::kLong, "", Family::kCameraPreview},
    {43, "KVQ_StopRecord", "", ValueType::kLong, "", Family::kCameraPreview},
    {44, "DoKVQ_ImageCompare", "text Img1, text Img2", ValueType::kLong, "", Family::kFace},
    {45, "XMLRestore", "text XmlPath", ValueType::kLong, "", Family::kReplay},
    {46, "KVQ_GetCamera", "", ValueType::kText, "", Family::kCameraPreview},
    {47, "KVQ_SetCamera", "long ResolutionIndex", ValueType::kLong, "", Family::kCameraPreview},
    {48, "KVQ_FPCompare", "long type, text FP1, text FP2", ValueType::kLong, "", Family::kFingerprint},
    {49, "DoKVQ_ReadFingerprintEx", "long TimeOut", ValueType::kLong, "OnAfterKVQ_ReadFingerprintEx", Family::kFingerprint},
    {50, "DoKVQ_ReadIDEx", "", ValueType::kLong, "OnAfterKVQ_ReadIDEx", Family::kIdCard},
    {51, "DoKVQ_StartSignEx", "text PDFPath, text Location, long SignType, text Signature, long TimeOut", ValueType::kLong, "OnAfterKVQ_StartSignEx", Family::kSignature},
    {52, "PNGToBMP", "text PNG", ValueType::kText, "", Family::kImageUtil},
    {53, "DeleteLocalFile", "text FileName", ValueType::kLong, "", Family::kFileUtil},
    {54, "SetSignImgType", "long type", ValueType::kNone, "", Family::kSignature},
    {55, "DoKVQ_ReadCardUID", "", ValueType::kLong, "OnAfterKVQ_ReadCardUID", Family::kIdCard},
    {56, "GetOcxVer", "", ValueType::kText, "", Family::kInfoBoards},
    {57, "KVQ_SetSignImgType", "long type", ValueType::kNone, "", Family::kSignature},
    {58, "KVQ_StartGetFrame", "", ValueType::kLong, "", Family::kTerminalCamera},
    {59, "KVQ_StopGetFrame", "", ValueType::kText, "", Family::kTerminalCamera},
    {60, "KVQ_AdjustBrightness", "long Value", ValueType::kLong, "", Family::kCameraPreview},
    {61, "KVQ_RotateCamera", "long Value", ValueType::kLong, "", Family::kCameraPreview},
    {62, "KVQ_StartPreviewShow", "long CameraIndex", ValueType::kLong, "", Family::kCameraPreview},
    {63, "KVQ_CallNumberEx", "text TellerName, text TellerNo, text TellerPhoto, text Number, text VoiceStr", ValueType::kLong, "", Family::kInfoBoards},
    {64, "DoKVQ_ClickSign", "text PDFPath, text Location, text FPLocation, long TimeOut", ValueType::kLong, "OnAfterKVQ_ClickSign", Family::kSignature},
    {65, "GetFileMd5", "text FileName", ValueType::kText, "", Family::kFileUtil},
    {66, "WriteFile", "text Content, text FileName", ValueType::kLong, "", Family::kFileUtil},
    {67, "DoKVQ_StartSignEx1", "long SignType, text PDFPath, text Location, long SignWidth, long TimeOut", ValueType::kLong, "OnAfterKVQ_StartSignEx1", Family::kSignature},
    {68, "KVQ_ForceStopRecord", "", ValueType::kLong, "", Family::kCameraPreview},
    {69, "KVQ_GetSN", "", ValueType::kText, "", Family::kInfoBoards},
    {70, "KVQ_GetIsRecord", "", ValueType::kLong, "", Family::kCameraPreview},
    {71, "vSetRotate", "long Rotate", ValueType::kNone, "", Family::kCameraPreview},
    {72, "vZoomIn", "", ValueType::kNone, "", Family::kCameraPreview},
    {73, "vZoomOut", "", ValueType::kNone, "", Family::kCameraPreview},
    {74, "DoKVQ_SignNameEx", "text XmlPath, text SignNamePath, long SignWidth, long LineWidth", ValueType::kLong, "OnAfterKVQ_SignNameEx", Family::kNameSigning},
    {75, "KVQ_StartIDCapture", "", ValueType::kLong, "", Family::kIdCard},
    {76, "KVQ_StopIDCapture", "", ValueType::kText, "", Family::kIdCard},
    {77, "KVQ_GetTemplateVer", "", ValueType::kText, "", Family::kFileTransfer},
    {78, "KVQ_UpdateTemplate", "text Template", ValueType::kLong, "", Family::kFileTransfer},
    {79, "DoKVQ_KeyWordTemplateSign", "text Template, text SignatureBase64, long TimeOut", ValueType::kLong, "OnAfterKVQ_KeyWordTemplateSign", Family::kNameSigning},
    {80, "CutScreen", "long flag", ValueType::kLong, "", Family::kCameraPreview},
    {81, "KVQ_UpdateIDFace", "text Base64_Face, text Base64_ID", ValueType::kLong, "", Family::kIdCard},
    {82, "KVQ_SnapPreview", "long IsAutoCut", ValueType::kText, "", Family::kCameraPreview},
    {83, "KVQ_SetAutoCut", "long IsAutoCut", ValueType::kLong, "", Family::kCameraPreview},
    {84, "SetPreviewCamera", "long CameraIndex", ValueType::kLong, "", Family::kCameraPreview},
    {85, "DoKVQ_StartSignWithRec", "text PDFPath, long SignType, text Location, text VideoPath, long TimeOut", ValueType::kLong, "OnAfterKVQ_StartSignWithRec", Family::kSignature},
    {86, "DoKVQ_StartFaceCompareWithFinger", "text photo, long type, long Finger", ValueType::kLong, "OnAfterKVQ_StartFaceCompare", Family::kFace},
    {87, "CombineImage", "text Image1, text Image2, long Mode", ValueType::kText, "", Family::kImageUtil},
    {88, "PrintImage", "text FileName", ValueType::kLong, "", Family::kImageUtil},
    {89, "DoKVQ_UpdateFile", "text FileName, long IsShowProgress", ValueType::kLong, "OnAfterKVQ_UpdateFile", Family::kFileTransfer},
    {90, "KVQ_GetModel", "", ValueType::kText, "", Family::kInfoBoards},
    {91, "KVQ_GetProduce", "", ValueType::kText, "", Family::kInfoBoards},
    {92, "DoKVQ_UpdateFileEx", "text FileName, long IsShowProgress", ValueType::kLong, "OnAfterKVQ_UpdateFileEx", Family::kFileTransfer},
    {93, "KVQ_SetLineWidth", "long LineWidth", ValueType::kLong, "", Family::kSignature},
    {94, "DoKVQ_StartSignEx4", "text PDFPath, long SignType, text Location, long showSignAndFingerType, long TimeOut, text promptMessage, long PMmode, text SignDeclaration, long FPWidth, long SignWidth, long LineWidth", ValueType::kLong, "OnAfterKVQ_StartSignEx4", Family::kSignature},
    {95, "KVQ_TellerInfoEx", "text TellerName, text TellerNo, text TellerPhoto, text Department, text Job, text PoliticalAppearance, text Motto", ValueType::kLong, "", Family::kInfoBoards},
    {96, "KVQ_LowResolutionPreview", "", ValueType::kLong, "", Family::kCameraPreview},
    {97, "KVQ_GetPreviewFrame", "", ValueType::kText, "", Family::kCameraPreview},
    {98, "KVQ_SetMirrorImage", "long flag", ValueType::kLong, "", Family::kCameraPreview},
    {99, "DoKVQ_KeyWordSign", "text PDFPath, text Location, long TimeOut, text KeyWord, long Offset", ValueType::kLong, "OnAfterKVQ_KeyWordSign", Family::kSignature},
    {100, "DoKVQ_SelectSign", "text PDFPath, long TimeOut, text SignNameBase64, text FingerPrintBase64", ValueType::kLong, "OnAfterKVQ_SelectSign", Family::kSignature},
    {101, "KVQ_SetMode", "long Mode", ValueType::kLong, "", Family::kInfoBoards},
    {102, "MixImage", "text SignName, text FingerPrint", ValueType::kText, "", Family::kImageUtil},
    {103, "KVQ_GetFrameEx", "text FileName", ValueType::kLong, "OnAfterKVQ_GetFrameEx", Family::kTerminalCamera},
    {104, "SetScore", "long Score", ValueType::kNone, "", Family::kFace},
    {105, "KVQ_SetIP", "text IP", ValueType::kLong, "", Family::kInfoBoards},
    {106, "DoKVQ_SignNameEx1", "long SignWidth, long LineWidth", ValueType::kLong, "OnAfterKVQ_SignNameEx1", Family::kNameSigning},
    {107, "KVQ_GetMode", "", ValueType::kLong, "", Family::kInfoBoards},
    {108, "KVQ_GetIP", "", ValueType::kText, "", Family::kInfoBoards},
    {109, "DoKVQ_FaceFeatureOneToNCompare", "text FaceFeature", ValueType::kLong, "OnAfterKVQ_FaceFeatureOneToNCompare", Family::kFace},
    {110, "DoKVQ_StartSignEx2", "text PDFPath, text Location, long TimeOut", ValueType::kLong, "OnAfterKVQ_StartSignEx2", Family::kSignature},
    {111, "SetSnap", "long IsSnap", ValueType::kNone, "", Family::kSignature},
    {112, "SetSign", "long SignSetting", ValueType::kNone, "", Family::kSignature},
    {113, "DoRMTA_StartSign", "text PDFPath, long SignType, text Location, long IsSnap, long SignSetting, long TimeOut", ValueType::kLong, "OnAfterRMTA_StartSign", Family::kNameSigning},
    {114, "RMTA_EditStartSign", "long EditType", ValueType::kLong, "", Family::kNameSigning},
    {115, "DoKVQ_FingerFeatureOneToNCompare", "text FingerFeature", ValueType::kLong, "OnAfterKVQ_FingerFeatureOneToNCompare", Family::kFingerprint},
    {116, "DoKVQ_GetFrameWithFeature", "", ValueType::kLong, "OnAfterKVQ_GetFrameWithFeature", Family::kFace},
    {117, "DoKVQ_GetLiveFrame", "", ValueType::kLong, "OnAfterKVQ_GetLiveFrame", Family::kTerminalCamera},
    {118, "VBLO_BeforeCalling", "text photo, text Head, text Name, text PoliceNo, text WindowNo, text BusinessScope, long ServiceScore, text Motto", ValueType::kLong, "", Family::kInteractive},
    {119, "VBLO_AfterCalling", "text photo, text Head, text Number, text Name, text PoliceNo, text WindowNo, text BusinessScope, long ServiceScore, text Motto", ValueType::kLong, "", Family::kInteractive},
    {120, "VBLO_BusinessProcessing", "text photo, text Head, text Number, text Name, text PoliceNo, text WindowNo, text BusinessScope, long ServiceScore, text Motto", ValueType::kLong, "", Family::kInteractive},
    {121, "VBLO_SuspendService", "text photo, text Head, text Name, text PoliceNo, text WindowNo, text BusinessScope, long ServiceScore, text Motto", ValueType::kLong, "", Family::kInteractive},
    {122, "DoVBLO_StartEvaluate", "text Head, long TimeOut, text Number, text Name, text PoliceNo, text WindowNo, text BusinessScope, long ServiceScore, text Motto", ValueType::kLong, "OnAfterVBLO_StartEvaluate", Family::kInteractive},
    {123, "KVQ_SetDegree", "long degree", ValueType::kLong, "", Family::kCameraPreview},
    {124, "KVQ_SetIsAutoCut", "long IsAutoCut", ValueType::kLong, "", Family::kCameraPreview},
    {125, "HttpDownloadFile", "text URL, text FileName", ValueType::kLong, "", Family::kHttpDocument},
    {126, "KVQ_SetSignWidth", "long SignWidth", ValueType::kLong, "", Family::kSignature},
    {127, "CompressImage", "text SrcFileName, long Rate, text DestFileName", ValueType::kLong, "", Family::kImageUtil},
    {128, "KVQ_SetSignBoard", "text SignBoard", ValueType::kLong, "", Family::kSignature},
    {129, "KVQ_PDFSubmit", "", ValueType::kLong, "", Family::kSignature},
    {130, "KVQ_SetAllSignPeople", "text AllSignPeople", ValueType::kLong, "", Family::kSignature},
    {131, "DoKVQ_KeyWordSignEx1", "text PDFPath, text Location, long TimeOut, text KeyWord, long Offset, long SignNum, long SignType, long SignOption, text SignVoiceStr", ValueType::kLong, "OnAfterKVQ_KeyWordSignEx1", Family::kSignature},
    {132, "KVQ_SetSignOption", "long SignOption", ValueType::kLong, "", Family::kSignature},
};

// Rows stand in dispid order, and both Events() and the ODL text keep that order. The message
// numbers jump about and have gaps: 6 and 20 belong to no row.
constexpr EventRow kEventRows[] = {
    {1, "OnAfterKVQ_PDFConfirm", "long ErrorCode", 10, EventDelivery::kPosted},
    {2, "OnAfterKVQ_ReadFingerprint", "long ErrorCode", 9, EventDelivery::kPosted},
    {3, "OnAfterKVQ_SignName", "long ErrorCode", 7, EventDelivery::kPosted},
    {4, "OnAfterKVQ_StartInfo", "long ErrorCode", 2, EventDelivery::kPosted},
    {5, "OnAfterKVQ_StartSign", "long ErrorCode, text SignPdfBase64, text SignNameBase64, text FingerPrintBase64, text MixBase64", 1, EventDelivery::kPosted},
    {6, "OnAfterKVQ_StartEvaluator", "long ErrorCode, long EvaluatorLevel", 3, EventDelivery::kPosted},
    {7, "OnAfterKVQ_StartFace", "long ErrorCode, text JsonData", 4, EventDelivery::kPosted},
    {8, "OnAfterKVQ_ReadID", "long ErrorCode, text JsonData", 5, EventDelivery::kPosted},
    {9, "OnAfterKVQ_StartKeyboard", "long ErrorCode, text iDisplayResult", 8, EventDelivery::kPosted},
    {10, "OnAfterKVQ_GetFrame", "long ErrorCode", 11, EventDelivery::kPosted},
    {11, "OnAfterKVQ_StartFormInfo", "long ErrorCode, text info", 12, EventDelivery::kPosted},
    {12, "OnAfterKVQ_GetFrameWithIDInfo", "long ErrorCode, text JsonData", 13, EventDelivery::kPosted},
    {13, "OnAfterKVQ_FPOperation", "long ErrorCode, text info", 14, EventDelivery::kPosted},
    {14, "OnAfterKVQ_StartRemoteVideo", "long ErrorCode, text bank, text bank_branch", 15, EventDelivery::kPosted},
    {15, "OnAfterKVQ_StartVideoRec", "long ErrorCode, text endTime", 16, EventDelivery::kPosted},
    {16, "OnAfterKVQ_GetFrameWithIndex", "long ErrorCode, text FrameBase64", 18, EventDelivery::kPosted},
    {17, "OnAfterKVQ_StartFaceCompare", "long ErrorCode, text JsonData", 17, EventDelivery::kPosted},
    {18, "OnAfterKVQ_StartFaceWithVideo", "long ErrorCode, text JsonData", 19, EventDelivery::kPosted},
    {19, "OnAftersUpLoadImageEx3", "text Respond", 0, EventDelivery::kFiredByMethod},
    {20, "OnAfterKVQ_FileUpload", "long ErrorCode", 0, EventDelivery::kFiredByMethod},
    {21, "OnAfterKVQ_FileDelete", "long ErrorCode", 0, EventDelivery::kFiredByMethod},
    {22, "OnAfterKVQ_GetFileList", "text FileListBuf", 0, EventDelivery::kFiredByMethod},
    {23, "OnAfterKVQ_ImageCompare", "long ErrorCode, text JsonData", 0, EventDelivery::kNotFired},
    {24, "OnAfterKVQ_ReadFingerprintEx", "long ErrorCode, text FingerFeature, text Fingerprint_Base64, long FingerQuality", 21, EventDelivery::kPosted},
    {25, "OnAfterKVQ_ReadIDEx", "long ErrorCode, text JsonData", 22, EventDelivery::kPosted},
    {26, "OnAfterKVQ_StartSignEx", "long ErrorCode, text SignPdfBase64, text SignNameBase64, text FingerPrintBase64, text XML", 23, EventDelivery::kPosted},
    {27, "OnAfterKVQ_StartPreview", "text PreviewBase64", 24, EventDelivery::kSent},
    {28, "OnAfterKVQ_ReadCardUID", "long ErrorCode, text JsonData", 25, EventDelivery::kPosted},
    {29, "OnAfterKVQ_ClickSign", "long ErrorCode, text SignPdfBase64, text SignNameBase64, text FingerPrintBase64, text XML", 26, EventDelivery::kPosted},
    {30, "OnAfterKVQ_StartSignEx1", "long ErrorCode, text SignPdfBase64, text SignNameBase64, text FingerPrintBase64, text XML", 27, EventDelivery::kPosted},
    {31, "OnAfterKVQ_SignNameEx", "long ErrorCode", 28, EventDelivery::kPosted},
    {32, "OnAfterKVQ_KeyWordTemplateSign", "long ErrorCode, text SignPdfBase64, text SignNameBase64, text FingerPrintBase64, text XML", 29, EventDelivery::kPosted},
    {33, "OnAfterKVQ_StartSignWithRec", "long ErrorCode, text SignPdfBase64, text SignNameBase64, text FingerPrintBase64, text XML", 30, EventDelivery::kPosted},
    {34, "OnAfterKVQ_UpdateFile", "long ErrorCode", 31, EventDelivery::kPosted},
    {35, "OnAfterKVQ_UpdateFileEx", "long ErrorCode", 32, EventDelivery::kPosted},
    {36, "OnAfterKVQ_StartSignEx4", "long ErrorCode, text SignPdfBase64, text SignNameBase64, text FingerPrintBase64, text XML", 33, EventDelivery::kPosted},
    {37, "OnAfterKVQ_KeyWordSign", "long ErrorCode, text SignPdfBase64, text SignNameBase64, text FingerPrintBase64, text XML", 34, EventDelivery::kPosted},
    {38, "OnAfterKVQ_SelectSign", "long ErrorCode, text SignPdfBase64, text SignNameBase64, text FingerPrintBase64, text XML", 35, EventDelivery::kPosted},
    {39, "OnAfterKVQ_GetFrameEx", "long ErrorCode", 36, EventDelivery::kPosted},
    {40, "OnAfterKVQ_SignNameEx1", "long ErrorCode, text SignNameBase64, text XML", 37, EventDelivery::kPosted},
    {41, "OnAfterKVQ_StartSignEx2", "long ErrorCode, text SignPdfBase64, text JsonData", 38, EventDelivery::kPosted},
    {42, "OnAfterKVQ_FaceFeatureOneToNCompare", "long ErrorCode, text base64Face, text base64_FaceFeature, text ID", 39, EventDelivery::kPosted},
    {43, "OnAfterRMTA_StartSign", "long ErrorCode, text SignPdfBase64, text SignNameBase64, text FingerPrintBase64, text XML, text PhotoBase64", 40, EventDelivery::kPosted, true},
    {44, "OnAfterKVQ_FingerFeatureOneToNCompare", "long ErrorCode, text base64Finger, text base64_FingerFeature, text ID", 41, EventDelivery::kPosted},
    {45, "OnAfterKVQ_GetFrameWithFeature", "long ErrorCode, text base64Frame, text Feature", 42, EventDelivery::kPosted},
    {46, "OnAfterKVQ_GetLiveFrame", "long ErrorCode, text FrameBase64", 43, EventDelivery::kPosted},
    {47, "OnAfterVBLO_StartEvaluate", "long ErrorCode, long level", 44, EventDelivery::kPosted},
    {48, "OnAfterKVQ_KeyWordSignEx1", "long ErrorCode, text SignPdfBase64, text SignNameBase64, text FingerPrintBase64, text XML", 45, EventDelivery::kPosted},
};
// clang-format on

// "long A, text B" -> {{kLong, "A"}, {kText, "B"}}. The rows are ours, so a
// malformed list is a programming error and stops the process at start-up.
std::vector<Param> ParseParams(std::string_view text) {
  // Filled from left to right, so params[i] describes argument i of the call. Empty input skips
  // the loop and gives an empty list.
  std::vector<Param> params;
  // Each pass cuts one item off the front of text. With "long TimeOut, long num" the first pass
  // takes "long TimeOut" and leaves " long num"; the second finds no comma, takes the rest and
  // leaves text empty, which ends the loop.
  while (!text.empty()) {
    std::size_t comma = text.find(',');
    // When there is no comma, find returns npos and substr(0, npos) takes everything that remains,
    // so the last item needs no separate branch.
    std::string_view item = text.substr(0, comma);
    // The npos case must be handled apart: npos + 1 wraps round to 0, so substr would return the
    // whole text again and the loop would never end. Because the loop tests only for empty text,
    // one comma directly at the end of a list is accepted.
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    // Leading spaces are gone by now, so the first space is the one between type and name. An item
    // without a space stops the process, and so does the empty item between two adjacent commas.
    std::size_t space = item.find(' ');
    if (space == std::string_view::npos) std::abort();
    std::string_view type = item.substr(0, space);
    Param p;
    // The type word is compared exactly, so "Long" or "int" ends in the abort below.
    if (type == "long") {
      p.type = ValueType::kLong;
    } else if (type == "text") {
      p.type = ValueType::kText;
    } else {
      std::abort();
    }
    // Everything after the first space becomes the name, so a double space or a space before the
    // comma would end up inside it. Write exactly one space between type and name, and none after
    // the name.
    p.name = std::string(item.substr(space + 1));
    params.push_back(std::move(p));
  }
  return params;
}

// The vectors own the records and the maps hold pointers into them. The vectors must therefore not
// grow, shrink or be reordered once the maps are filled. An object of this type must not be copied
// either, since the copied maps would still point at the records of the source object.
struct Tables {
  std::vector<MethodInfo> methods;
  std::vector<EventInfo> events;
  std::map<int, const MethodInfo*> method_by_id;
  // std::less<> lets find compare a std::string_view directly with the stored keys, so a lookup by
  // name does not have to build a std::string first.
  std::map<std::string, const MethodInfo*, std::less<>> method_by_name;
  std::map<int, const EventInfo*> event_by_id;
  std::map<std::string, const EventInfo*, std::less<>> event_by_name;
  // Holds just the events with a non-zero message number, so it has fewer entries than the other
  // two event maps.
  std::map<int, const EventInfo*> event_by_message;

  // Works in two stages: first both lists are completed, then the maps are filled with addresses
  // of their elements. Merging the stages would make those addresses depend on the vectors never
  // reallocating.
  Tables() {
    // Saves regrowth while the list fills. The size comes from the array itself, so adding a row
    // needs no change here.
    methods.reserve(std::size(kMethodRows));
    for (const MethodRow& r : kMethodRows) {
      // MethodInfo is filled by position, so this order must match the order of its fields.
      // ParseParams runs once for each row here, and later lookups reuse the parsed list.
      methods.push_back(
          MethodInfo{r.dispid, r.name, ParseParams(r.params), r.result, r.event, r.family});
    }
    events.reserve(std::size(kEventRows));
    for (const EventRow& r : kEventRows) {
      // A row that leaves out values_on_progress passes on the false from EventRow, so each
      // EventInfo gets a definite value.
      events.push_back(EventInfo{r.dispid, r.name, ParseParams(r.args), r.message_n, r.delivery,
                                 r.values_on_progress});
    }
    // The loop variable has to be a reference. With a copy, the maps would store the address of a
    // temporary that is gone after each pass, instead of the address of the element in the vector.
    for (const MethodInfo& m : methods) {
      // emplace does nothing when the key is already there, so a duplicate dispid is dropped
      // without any sign. The same holds for the name and message indexes.
      method_by_id.emplace(m.dispid, &m);
      method_by_name.emplace(m.name, &m);
    }
    for (const EventInfo& e : events) {
      event_by_id.emplace(e.dispid, &e);
      event_by_name.emplace(e.name, &e);
      // Events without a message number share the value 0. Without this test the first of them,
      // OnAftersUpLoadImageEx3, would be entered under 0, and FindEventByMessage(0) would return
      // it instead of null.
      if (e.message_n != 0) event_by_message.emplace(e.message_n, &e);
    }
  }
};

// Never destroyed: a host thread may still fire an event while the process
// exits.
const Tables& GetTables() {
  // C++ runs the initialiser of a local static exactly once, even when two threads make the first
  // call together; the later one waits until the tables are complete. The first caller pays for
  // parsing all rows, and a malformed row aborts the process at that moment.
  static const Tables* const tables = new Tables;
  return *tables;
}

// Works for maps whose mapped type is a pointer, because a missing key is reported as nullptr. It
// uses find since operator[] would insert an entry and cannot be called on a const map. Key stays
// a template parameter so that a string_view reaches the transparent comparison of the name maps
// unchanged.
template <typename Map, typename Key>
auto Lookup(const Map& map, const Key& key) -> typename Map::mapped_type {
  auto it = map.find(key);
  return it == map.end() ? nullptr : it->second;
}

}  // namespace

// The span refers to the shared list, not to a copy, and stays valid after the call. AboutBox
// comes first, as in the rows, followed by dispids 1 upwards.
std::span<const MethodInfo> Methods() { return GetTables().methods; }
// In row order, like Methods(). The list includes events that have no message number, which
// FindEventByMessage cannot find.
std::span<const EventInfo> Events() { return GetTables().events; }

// Negative numbers are ordinary keys: -552 finds AboutBox. A number without a row, such as 0,
// gives null, so callers must test the result.
const MethodInfo* FindMethod(int dispid) { return Lookup(GetTables().method_by_id, dispid); }
// Matches the whole name with its case: "KVQ_GetSN" is found, "kvq_getsn" gives null. The view
// need not end in a null character.
const MethodInfo* FindMethod(std::string_view name) {
  return Lookup(GetTables().method_by_name, name);
}
// Searches the event numbers alone, so FindEvent(1) gives OnAfterKVQ_PDFConfirm while
// FindMethod(1) gives KVQ_Bind.
const EventInfo* FindEvent(int dispid) { return Lookup(GetTables().event_by_id, dispid); }
// No event has an empty name, so looking up the empty event field of a method such as KVQ_Bind
// gives null and needs no test beforehand.
const EventInfo* FindEvent(std::string_view name) {
  return Lookup(GetTables().event_by_name, name);
}
// Takes the message number, not the dispid: 1 gives OnAfterKVQ_StartSign, whose dispid is 5. The
// result is null for 0 and for numbers no row uses, such as 6 and 20.
const EventInfo* FindEventByMessage(int message_n) {
  return Lookup(GetTables().event_by_message, message_n);
}

// The returned views point at string literals, so they stay valid without being copied. The switch
// has no default, which lets compilers that check enum switches warn when a new Family has no
// label.
std::string_view FamilyName(Family family) {
  switch (family) {
    case Family::kHost: return "host";
    case Family::kInfoBoards: return "information boards and settings";
    case Family::kFileTransfer: return "file transfer and update";
    case Family::kSignature: return "signing and PDF confirmation";
    case Family::kNameSigning: return "name and template signing";
    case Family::kInteractive: return "interactive content and evaluation";
    case Family::kIdCard: return "ID card";
    case Family::kFace: return "face and image comparison";
    case Family::kFingerprint: return "fingerprint";
    case Family::kTerminalCamera: return "terminal camera frames and video";
    case Family::kCameraPreview: return "camera preview";
    case Family::kFileUtil: return "file and digest utilities";
    case Family::kImageUtil: return "image utilities";
    case Family::kHttpDocument: return "HTTP transfers and document conversion";
    case Family::kReplay: return "signature replay";
  }
  // Reached for a value that none of the cases names. Callers then get an empty label; running off
  // the end of the function without a return would be undefined behaviour.
  return "";
}

}  // namespace kvq
