// The mail window's form: its controls with their captions and tool tips
// in compose and view mode, which are enabled, and the menu commands.
#pragma once

namespace fennel {

// Controls of the form.
enum : unsigned {
  IDC_TO = 1000,
  IDC_CC = 1001,
  IDC_BODY = 1002,
  IDC_BCC = 1003,
  IDC_SUBJECT = 1004,
  IDC_ATTACHMENTS = 1008,
  IDC_WWW = 1009,
  IDC_SEND_OR_REPLY = 1011,
  IDC_TO_BUTTON = 1012,
  IDC_LATER_OR_FORWARD = 1013,
  IDC_ATTACH_ADD_OR_SAVE = 1022,
  IDC_CC_BUTTON = 1023,
  IDC_BCC_BUTTON = 1024,
  IDC_ATTACH_REMOVE_OR_OPEN = 1025,
  IDC_RECEIPT = 1059,
  IDC_TEMPLATE = 1060,
  IDC_SCRAMBLE = 1061,
};

// Menu commands of the mail window (send now and later are in mail_editor.h).
enum : unsigned {
  ID_EDITOR_REPLY = 32784,
  ID_EDITOR_FORWARD = 32774,
  ID_SIGNATURE_OFFICIAL = 32793,
  ID_SIGNATURE_PERSONAL = 32794,
  ID_SIGNATURE_OTHER = 32795,
  ID_PHRASE = 32811,
  ID_VIEW_SOURCE = 32801,
  ID_HTML_EDIT = 32816,
  ID_REPLY_TO = 32818,
  ID_EDIT_UNDO = 57643,
  ID_EDIT_CUT = 57635,
  ID_EDIT_COPY = 57634,
  ID_EDIT_PASTE = 57637,
  ID_EDIT_SELECT_ALL = 32812,
  ID_PAGE_SETUP = 57605,
  ID_PRINT = 57607,
  ID_PRINT_PREVIEW = 57609,
  ID_WRITE_SETTINGS = 32817,
};

inline constexpr const char* kSaveQuestion = "メールを保存しますか？";
inline constexpr const char* kPickAttachmentToSave = "保存したいファイルを選択してください";
inline constexpr const char* kPickAttachmentToOpen = "開きたいファイルを選択してください";
inline constexpr const char* kCannotOpenFile = "ファイルをオープンできませんでした。";
inline constexpr const char* kSaveAsTitle = "名前をつけて保存";
inline constexpr const char* kAllFilesFilter = "全てのﾌｧｲﾙ(*.*)|*.*||";
// The address book picker is not there yet: the buttons say what they do.
inline constexpr const char* kAddressPickerLater =
    "アドレス帳からの選択はまだできません。宛先欄に入力すると、アドレス帳のアドレスが補完されます。";

// The caption of a button in the mode (empty: the control has none).
inline const char* ButtonCaption(unsigned id, bool compose) {
  switch (id) {
    case IDC_TO_BUTTON: return compose ? "宛先(TO)..." : "差出人(FROM)...";
    case IDC_CC_BUTTON: return "写し(CC)...";
    case IDC_BCC_BUTTON: return "秘写(BCC)...";
    case IDC_WWW: return "WWW";
    case IDC_ATTACH_ADD_OR_SAVE: return compose ? "添付(ATTACHMENT)追加..." : "添付(ATTACHMENT)保存...";
    case IDC_ATTACH_REMOVE_OR_OPEN: return compose ? "添付(ATTACHMENT)削除" : "添付(ATTACHMENT)開く";
    case IDC_SEND_OR_REPLY: return compose ? "▲送信" : "＜返信";
    case IDC_LATER_OR_FORWARD: return compose ? "△後で" : "転送＞";
    case IDC_RECEIPT: return "受信確認をする。";
    case IDC_TEMPLATE: return "テンプレートとして保存する。";
    case IDC_SCRAMBLE: return "本文を暗号化する";
    default: return "";
  }
}

inline const char* ButtonTip(unsigned id, bool compose) {
  switch (id) {
    case IDC_TO_BUTTON: return compose ? "宛先(To)をｱﾄﾞﾚｽ帳から選択します" : "このｱﾄﾞﾚｽをｱﾄﾞﾚｽ帳に追加します";
    case IDC_CC_BUTTON: return "写し(Cc)をｱﾄﾞﾚｽ帳から選択します";
    case IDC_BCC_BUTTON: return "秘写(Bcc)をｱﾄﾞﾚｽ帳から選択します";
    case IDC_ATTACH_ADD_OR_SAVE: return compose ? "添付ﾌｧｲﾙを選択します" : "添付ファイルを保存します";
    case IDC_ATTACH_REMOVE_OR_OPEN: return compose ? "選択した添付ファイルを削除します" : "添付ファイルを開きます";
    case IDC_WWW: return "本文をHTML表示します";
    case IDC_SEND_OR_REPLY: return compose ? "メールをすぐに送信します" : "メールを返信します";
    case IDC_LATER_OR_FORWARD: return compose ? "メールを後で送信します" : "メールを転送します";
    default: return "";
  }
}

// Which controls are enabled in the mode; canSend: the send conditions.
inline bool ControlEnabled(unsigned id, bool compose, bool canSend) {
  switch (id) {
    case IDC_CC_BUTTON:
    case IDC_BCC_BUTTON:
    case IDC_TO:
    case IDC_CC:
    case IDC_BCC:
    case IDC_SUBJECT:
    case IDC_RECEIPT:
    case IDC_TEMPLATE:
    case IDC_SCRAMBLE:
      return compose;
    case IDC_SEND_OR_REPLY:
      return compose ? canSend : true;
    default:
      return true;
  }
}

}  // namespace fennel
