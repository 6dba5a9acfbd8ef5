import type { Locale } from "./languages";
import type { Messages } from "./messages";

/** English host texts and the Chinese form under which the catalogues translate them. */
const CHINESE_FORM_OF_ENGLISH: Readonly<Record<string, string>> = {
  "Path cannot be empty": "路径不能为空",
  "Folder not found": "找不到该文件夹",
  "Path is not a folder": "该路径不是文件夹",
  "Directory not specified": "未指定目录",
  "File not specified": "未指定文件",
  "Path not specified": "未指定路径",
  "Missing parameters": "参数缺失",
  "Invalid name": "名称无效",
  "Invalid path": "路径无效",
  "An item with this name already exists": "已存在同名项目",
  "An item with the same name already exists": "已存在同名项目",
  "Invalid snapshot hash": "快照哈希无效",
  "Snapshot data not found": "找不到历史快照数据",
  "Unable to undo": "无法撤销",
  "Cannot undo restore": "无法撤销恢复",
  "Unable to undo restore": "无法撤销恢复",
  "No version available to undo": "没有可撤销的版本",
  "Failed to read previous version": "读取原版本失败",
};

type GenericKey = "operationFailed" | "requestFailed" | "writeFailed";

const GENERIC: Readonly<Record<string, GenericKey>> = {
  操作失败: "operationFailed",
  "Operation failed": "operationFailed",
  请求失败: "requestFailed",
  "Request failed": "requestFailed",
  写入失败: "writeFailed",
  "Write failed": "writeFailed",
};

const own = <V>(table: Readonly<Record<string, V>>, key: string): V | undefined =>
  Object.hasOwn(table, key) ? table[key] : undefined;

/**
 * Shows a message that came from the host in the interface language. Host texts arrive in
 * English or Chinese (or already in the host's language); known ones are translated through
 * their Chinese form, unknown ones are shown as they came.
 */
export function translateHostMessage(
  message: string,
  locale: Locale,
  table: Messages,
  english: Messages,
): string {
  const generic = own(GENERIC, message);
  if (generic) return table[generic];
  const form = own(CHINESE_FORM_OF_ENGLISH, message) ?? message;
  if (locale === "zh") return own(table.hostMessages, form) ?? form;
  return own(table.hostMessages, form) ?? own(english.hostMessages, form) ?? message;
}
