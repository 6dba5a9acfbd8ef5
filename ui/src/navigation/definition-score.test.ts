import { describe, expect, it } from "vitest";
import { definitionScore, importedModule, isCommentLike, isImportLike } from "./definition-score";

describe("definitionScore", () => {
  // [line as written in the file, word, extension, score]
  const rows: Array<[string, string, string, number]> = [
    // empty, comment-like and import-like lines
    ["", "x", "ts", 0],
    ["  // parseConfig(reads)", "parseConfig", "ts", 0],
    [" * parseConfig does it", "parseConfig", "ts", 0],
    ["# parse_config here", "parse_config", "py", 0],
    ['import { parseConfig } from "./config";', "parseConfig", "ts", 0],
    ["from settings import DEBUG", "DEBUG", "py", 0],
    ["#include <parse.h>", "parse", "c", 0],
    ['const parseConfig = require("./config");', "parseConfig", "js", 0],
    // type declarations
    ["export default class Reader {", "Reader", "ts", 105],
    ["  public abstract class Reader {", "Reader", "java", 105],
    ["    struct Point {", "Point", "rs", 95],
    ["pub(crate) enum Mode {", "Mode", "rs", 105],
    ["  sealed interface Shape", "Shape", "kt", 95],
    ["  class Readers {", "Reader", "ts", 0],
    // functions in their many spellings
    ["export function parseConfig(text) {", "parseConfig", "ts", 102],
    ["  async function* walk<T>(", "walk", "ts", 92],
    ["\tfunc (s *Server) Serve(l net.Listener) error {", "Serve", "go", 92],
    ["  @objc public override func viewDidLoad() {", "viewDidLoad", "swift", 92],
    ["  pub async fn run(&self) {", "run", "rs", 102],
    ['  extern "C" fn hook(', "hook", "rs", 92],
    ["    def self.load(path)", "load", "rb", 92],
    ["    async def fetch(url):", "fetch", "py", 92],
    ["  local function M.setup(opts)", "setup", "lua", 92],
    ["#  define MAX_LEN 80", "MAX_LEN", "h", 102],
    ["macro_rules! vec_of {", "vec_of", "rs", 102],
    ["create or replace view active_users as", "active_users", "sql", 102],
    ["CREATE TABLE IF NOT EXISTS Users (", "users", "sql", 0],
    // function values
    ["export const parseConfig = (text: string) => {", "parseConfig", "ts", 100],
    ["  const Row = memo(function Row() {", "Row", "tsx", 90],
    ["  let handler: Handler = async () => {", "handler", "ts", 90],
    // declared variables
    ["export const LIMIT = 5;", "LIMIT", "ts", 92],
    ["  private LIMIT = 5;", "LIMIT", "ts", 82],
    ["  pub static COUNT: u32 = 0;", "COUNT", "rs", 92],
    ["\tvar ErrGone error", "ErrGone", "go", 82],
    ["  let total;", "total", "ts", 0],
    // methods and C-like functions
    ["  public static int parse(String s) {", "parse", "java", 84],
    ["return parse(s)", "parse", "c", 0],
    ["  if (parse(s)) {", "parse", "c", 0],
    ["std::string Reader::lineAt(int n) const {", "lineAt", "cpp", 84],
    ["int lineAt(int n);", "lineAt", "cpp", 0],
    ["  int lineAt(int n) {", "lineAt", "cpp", 0],
    ["  private async load<T>(key: string) {", "load", "ts", 84],
    // plain variables
    ["    val name = readLine()", "name", "kt", 68],
    ["\tconn, err := dial(addr)", "conn", "go", 68],
    // Python module-level assignments
    ["DEBUG = True", "DEBUG", "py", 78],
    ["    DEBUG = True", "DEBUG", "py", 0],
    ["DEBUG == True", "DEBUG", "py", 0],
    // anything else
    ["  parseConfig(text);", "parseConfig", "ts", 0],
  ];
  it.each(rows)("%j for %s in .%s scores %i", (line, w, ext, score) => {
    expect(definitionScore(line, w, ext)).toBe(score);
  });
});

describe("comment-like and import-like lines", () => {
  it.each([
    ["", true],
    ["*", true],
    ["*/", true],
    ["-- note", true],
    ["<!-- x -->", true],
    ["#define X 1", false],
    ["# define X 1", false],
    ["#pragma once", true],
    ["x = 1 # note", false],
    ["*ptr = 1;", false],
  ])("%j comment-like: %s", (line, expected) => expect(isCommentLike(line)).toBe(expected));

  it.each([
    ["import os", true],
    ["export * from './a'", true],
    ["export type { A } from './a'", true],
    ["export { a, b }", true],
    ["export const a = 1", false],
    ["from a.b import c", true],
    ["use std::io;", true],
    ["extern crate serde;", true],
    ["# import <Foundation/Foundation.h>", true],
    ["const fs = require('fs')", true],
    ["important = 1", false],
    ["user = 1", false],
  ])("%j import-like: %s", (line, expected) => expect(isImportLike(line)).toBe(expected));
});

describe("importedModule", () => {
  it.each([
    ['import { DEBUG } from "./config/settings";', "settings"],
    ["from app.settings import DEBUG", "settings"],
    ["const s = require('../Settings')", "settings"],
    ['import { a } from "./index";', null],
    ['import { a } from "./";', null],
    ["import os", null],
    ["use crate::settings;", null],
    ["const a = settings.get()", null],
  ])("%j names %j", (line, module) => expect(importedModule(line)).toBe(module));
});
