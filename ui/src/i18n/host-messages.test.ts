import { describe, expect, it } from "vitest";
import { MessageCatalogue } from "./message-catalogue";
import type { Locale } from "./languages";

const translate = (locale: Locale, message: string) =>
  new MessageCatalogue(locale, {
    storage: null,
    platform: "linux",
    preferredLanguages: () => [],
  }).translateHostMessage(message);

describe("host message translation", () => {
  it.each([
    ["zh", "Folder not found", "找不到该文件夹"],
    ["zh-TW", "Folder not found", "找不到此資料夾"],
    ["zh-TW", "找不到该文件夹", "找不到此資料夾"],
    ["de", "Folder not found", "Ordner nicht gefunden"],
    ["en", "找不到该文件夹", "Folder not found"],
    ["zh", "名称不合法", "名称无效"],
    ["zh", "同名文件已存在", "已存在同名项目"],
    ["zh", "An item with the same name already exists", "已存在同名项目"],
    ["en", "已存在同名文件", "An item with this name already exists"],
    ["en", "Cannot undo restore", "Unable to undo restore"],
    ["fr", "Cannot undo restore", "Impossible d’annuler la restauration"],
    ["ja", "Invalid name", "名前が無効です"],
    ["ko", "Path cannot be empty", "경로를 입력하세요"],
    ["es", "Snapshot data not found", "Datos de instantánea no encontrados"],
    ["en", "Operation failed", "Operation failed"],
    ["de", "操作失败", "Vorgang fehlgeschlagen"],
    ["ja", "Request failed", "リクエストに失敗しました"],
    ["zh", "Write failed", "写入失败"],
    ["en", "EACCES: permission denied", "EACCES: permission denied"],
    ["zh", "EACCES: permission denied", "EACCES: permission denied"],
    ["de", "Ordner nicht gefunden", "Ordner nicht gefunden"],
    ["en", "toString", "toString"],
  ] as const)("in %s shows %j as %j", (locale, message, shown) => {
    expect(translate(locale, message)).toBe(shown);
  });
});
