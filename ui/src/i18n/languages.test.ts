import { describe, expect, it } from "vitest";
import {
  documentLangOf,
  initialLangSetting,
  localeOfSetting,
  normalizeLangTag,
  parseLangSetting,
} from "./languages";

describe("language tags", () => {
  it.each([
    ["zh-TW", "zh-TW"],
    [" en ", "en"],
    ["zh_tw", "zh-TW"],
    ["zh-HK", "zh-TW"],
    ["zh-MO", "zh-TW"],
    ["zh-Hant-CN", "zh-TW"],
    ["zh-CN", "zh"],
    ["zh-SG", "zh"],
    ["ZH", "zh"],
    ["ja-JP", "ja"],
    ["ko_KR", "ko"],
    ["fr-CA", "fr"],
    ["de-AT", "de"],
    ["es-419", "es"],
    ["en-GB", "en"],
    ["pt-BR", null],
    ["", null],
    ["system", null],
  ])("normalises %j to %j", (tag, locale) => {
    expect(normalizeLangTag(tag)).toBe(locale);
  });

  it("accepts system as a setting but not as a language", () => {
    expect(parseLangSetting("system")).toBe("system");
    expect(parseLangSetting("xx")).toBeNull();
    expect(parseLangSetting(null)).toBeNull();
  });

  it.each([
    ["?lang=ja", "fr", "ja"],
    ["?lang=system", "fr", "system"],
    ["?lang=pt", "fr", "fr"],
    ["", "de-DE", "de"],
    ["", "garbage", "system"],
    ["", null, "system"],
  ])("starts with url %j and stored %j as %j", (search, stored, setting) => {
    expect(initialLangSetting(search, stored)).toBe(setting);
  });

  it.each([
    [["zh-HK"], "zh-TW"],
    [["pt-BR", "de-AT"], "de"],
    [["pt-BR"], "en"],
    [[], "en"],
  ])("resolves system for browser languages %j to %s", (preferred, locale) => {
    expect(localeOfSetting("system", preferred)).toBe(locale);
  });

  it("uses an explicit setting as it is and writes zh-CN for simplified Chinese", () => {
    expect(localeOfSetting("ko", ["de"])).toBe("ko");
    expect(documentLangOf("zh")).toBe("zh-CN");
    expect(documentLangOf("zh-TW")).toBe("zh-TW");
  });
});
