// Generated from the service's command table by the protocol generator; do not edit.
// (Hand-made stand-in of a few rows, in the generator's shape, until the
// generated types replace it.)
import type { CallOptions } from "./client.js";

export interface GetVerArgs {}
export interface GetVerReply { version?: string; type: 0; ret: number }

export interface CancelArgs {}
export interface CancelReply { type: 2; ret: number }

export interface StartSignArgs {
  PDFPath?: string;
  XmlPath?: string;
  Location?: string;
  Retain?: string;
  Timeout?: number;
}
export interface StartSignReply {
  type: 3;
  ret: number;
  SignPdfBase64?: string;
  SignNameBase64?: string;
  FingerPrintBase64?: string;
  XML?: string;
}

export interface ReadIDArgs {}
export interface ReadIDReply {
  type: 4;
  ret: number;
  name?: string;
  sex?: string;
  nation?: string;
  addr?: string;
  birth?: string;
  id_num?: string;
  base64_ID?: string;
  validityTime?: string;
  depart?: string;
  BackImgBase64?: string;
  FrontImgBase64?: string;
}

export interface SignNameArgs { XmlPath?: string }
export interface SignNameReply { type: 11; ret: number; base64?: string }

export interface PaymentInfoArgs { QR_Code?: string; Info?: string }
export interface PaymentInfoReply { type: 18; ret: number }

export interface StartPreviewArgs { MyType?: number }
export interface StartPreviewReply { type: 27; ret: number }

export interface StartSignWithRecArgs {
  PDFPath?: string;
  SignType?: number;
  Location?: string;
  VideoPath?: string;
  Timeout?: number;
  FPWidth?: number;
  SignWidth?: number;
}
export interface StartSignWithRecReply {
  type: 33;
  ret: number;
  SignPdfBase64?: string;
  SignNameBase64?: string;
  FingerPrintBase64?: string;
  XML?: string;
  endTime?: string;
}

export interface GetSNArgs {}
export interface GetSNReply { deviceSerial?: string; type: 39; ret: number }

export interface StartSignRMTAArgs {
  PDFPath?: string;
  SignType?: number;
  Location?: string;
  IsSnap?: number;
  SignSetting?: number;
  Timeout?: number;
}
export interface StartSignRMTAReply {
  type: 56;
  ret: number;
  SignPdfBase64?: string;
  SignNameBase64?: string;
  FingerPrintBase64?: string;
  XML?: string;
  PhotoBase64?: string;
}

export interface KvqCommands {
  /** Same as KVQ_GetVer: the device library's version. */
  getVer(args?: GetVerArgs, options?: CallOptions): Promise<GetVerReply>;
  /** Ends the terminal's running operation. */
  cancel(args?: CancelArgs, options?: CallOptions): Promise<CancelReply>;
  /** Same as DoKVQ_StartSign: the customer signs a PDF document on the terminal. */
  startSign(args?: StartSignArgs, options?: CallOptions): Promise<StartSignReply>;
  /** Same as DoKVQ_ReadID: reads the customer's ID card. */
  readID(args?: ReadIDArgs, options?: CallOptions): Promise<ReadIDReply>;
  /** The customer writes a name into a box; the trajectory goes to XmlPath. */
  signName(args?: SignNameArgs, options?: CallOptions): Promise<SignNameReply>;
  /** Same as KVQ_PaymentInfo: shows a payment code; accepted means no message at all. */
  paymentInfo(args?: PaymentInfoArgs, options?: CallOptions): Promise<PaymentInfoReply>;
  /** Starts the document camera's preview; its frames come as "data" events. */
  startPreview(args?: StartPreviewArgs, options?: CallOptions): Promise<StartPreviewReply>;
  /** Same as DoKVQ_StartSignWithRec: a signing recorded on video. */
  startSignWithRec(args?: StartSignWithRecArgs, options?: CallOptions): Promise<StartSignWithRecReply>;
  /** Same as KVQ_GetSN: the terminal's serial number. */
  getSN(args?: GetSNArgs, options?: CallOptions): Promise<GetSNReply>;
  /** Same as DoRMTA_StartSign: the customer-edition signing. */
  startSignRMTA(args?: StartSignRMTAArgs, options?: CallOptions): Promise<StartSignRMTAReply>;
}
