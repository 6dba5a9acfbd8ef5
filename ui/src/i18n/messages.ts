/** Key labels such as "Ctrl+O" are passed in, never written into the texts. */
type Key = string;

/**
 * One table per interface language. Every language has every key; parameterised texts are
 * functions so that each language can place the parameters and choose its own plural forms.
 */
export interface Messages {
  appName: string;
  noProjectTitle: string;
  menuFile: string;
  menuEdit: string;
  menuView: string;
  menuWindow: string;
  menuHelp: string;
  menuLanguage: string;
  langSystemDefault: string;
  mainMenuAria: string;
  openProjectFolder: string;
  openEllipsis: string;
  doneBtn: string;
  copyLabel: string;
  copiedLabel: string;
  copyAllLabel: string;
  undoLabel: string;
  newProjectWindow: string;
  newFile: string;
  newFolder: string;
  newFileNamePlaceholder: string;
  newFolderNamePlaceholder: string;
  rename: string;
  save: string;
  saveAll: string;
  closeTab: string;
  closeOtherTabs: string;
  closeTabsToRight: string;
  keepTabOpen: string;
  closeWindow: string;
  copyPath: string;
  copyRelativePath: string;
  revealInExplorer: string;
  moveToRecycleBinWin: string;
  movedToRecycleBinWin: string;
  findInFile: string;
  findPlaceholder: string;
  searchInProject: string;
  searchInProjectPlaceholder: string;
  quickOpenFile: string;
  filterFilesPlaceholder: string;
  globalSearch: string;
  fileTimeline: string;
  walkthroughHistoryMenu: string;
  walkthroughHistoryTitle: string;
  noSavedWalkthroughs: string;
  toggleReaderSource: string;
  markdownSplitView: string;
  readerMode: string;
  splitMode: string;
  sourceMode: string;
  livePreviewTooltip: (key: Key) => string;
  splitViewTooltip: (key: Key) => string;
  sourceModeTooltip: (key: Key) => string;
  markdownModeAria: string;
  mdSplitSashAria: string;
  toggleSidebar: string;
  wordWrap: string;
  showHiddenFiles: string;
  showDiagnostics: string;
  diagnosticsEnabledToast: string;
  diagnosticsHiddenToast: string;
  previousTab: string;
  nextTab: string;
  allOpenTabs: string;
  rootDirLabel: string;
  previewTabSuffix: string;
  closeTabAria: string;
  navigateBack: string;
  navigateForward: string;
  zoomIn: string;
  zoomOut: string;
  actualSize: string;
  refreshFolder: string;
  minimizeWin: string;
  maximizeRestoreWin: string;
  cycleProjectWindows: string;
  shortcutsTitle: string;
  shortcutsShort: string;
  noMatchingShortcuts: string;
  backToShortcuts: string;
  connectAgentMenu: string;
  connectAgentShort: string;
  connectAgentArrow: string;
  copyMcpPromptMenu: string;
  mcpSubheading: string;
  waitingForAgent: string;
  connectedToAgent: (name: string) => string;
  dropToOpen: string;
  openAFolder: string;
  welcomeHint: (key: Key) => string;
  emptyDirInline: string;
  emptyFolderHint: string;
  noMatchingFiles: string;
  readingHint: string;
  quickOpenHint: (key: Key) => string;
  cannotPreviewFile: (size: string) => string;
  changedOnDiskReload: string;
  operationFailed: string;
  requestFailed: string;
  writeFailed: string;
  cannotSave: (message: string) => string;
  cannotRestore: (message: string) => string;
  cmdClickJumpHint: (key: Key) => string;
  openLinkHint: (key: Key, url: string) => string;
  implAndRefsHeader: (count: number) => string;
  implHeader: (count: number) => string;
  refsHeader: (count: number) => string;
  defsHeader: (count: number) => string;
  noOtherRefs: string;
  /** rest is empty or starts with one space (e.g. " (clangd)"). */
  lspPreparing: (name: string, rest: string) => string;
  lspIndexing: (name: string) => string;
  /** The server answered nothing while it is still building its index. */
  lspStillIndexing: (name: string) => string;
  /** The server ended during the session. */
  lspStopped: (name: string) => string;
  /** The server failed to answer and the places were found by their text. */
  lspNoAnswer: (name: string) => string;
  moreMatches: (count: number) => string;
  /** countText is the total, possibly followed by "+" when the search was cut short. */
  searchSummary: (countText: string, files: number) => string;
  noResultsFor: (query: string) => string;
  reviewBadge: string;
  walkthroughBadge: string;
  issueBadge: string;
  optimizeBadge: string;
  issuesCount: (n: number) => string;
  optimizeCount: (n: number) => string;
  stepLabel: (ordinal: number) => string;
  stepOutdatedSuffix: (ordinal: number) => string;
  stepSegmentTooltip: (n: number, tone: string, title?: string) => string;
  driftedFromStep: string;
  prevStep: string;
  nextStep: string;
  returnToStep: string;
  exitWalkthrough: string;
  finishReview: string;
  finishWalkthrough: string;
  nextBtnPrefix: string;
  nextBtnArrow: string;
  tourStepsForksAgo: (steps: number, forks: number, age: string) => string;
  routeMapTitle: string;
  routeMapSimpleTooltip: string;
  routeMapGraphTooltip: (stop: number, total: number, visited: number, reachable: number) => string;
  routeMapVisitedStats: (visited: number, reachable: number) => string;
  routeMapUnreadBranchesSuffix: (n: number) => string;
  routeMapEscReturn: string;
  headerUnreadBranches: (n: number) => string;
  wtVisited: string;
  wtRecommended: string;
  wtMerge: string;
  wtFork: string;
  wtUnconnected: string;
  wtSiblingUnreadPrefix: (n: number) => string;
  wtListJoiner: string;
  wtBackToFork: string;
  wtForkChooseRoute: string;
  wtForkHintWithAnchor: (n: number) => string;
  wtForkHintKeysOnly: (n: number) => string;
  wtAnchorMatchTitle: (key: string, label: string) => string;
  /** The step's file changed since the tour was written; its code now sits at `to`. */
  stepMovedNote: (from: string, to: string) => string;
  /** The step's code was edited since the tour was written. */
  stepEditedNote: (from: string) => string;
  /** The step's file changed and its code was not found again. */
  stepLostNote: string;
  noHistoryYet: string;
  justNow: string;
  minutesAgo: (n: number) => string;
  hoursAgo: (n: number) => string;
  daysAgo: (n: number) => string;
  todayLabel: string;
  yesterdayLabel: string;
  yesterdayAt: (time: string) => string;
  /** month is 1-12; any other number is printed as it is. */
  monthDay: (month: number, day: number) => string;
  monthDayAt: (month: number, day: number, time: string) => string;
  editedAt: (timeText: string) => string;
  versionAt: (time: string) => string;
  restoredTo: (label: string) => string;
  restoreVersionBtn: string;
  sourceAiExternal: string;
  sourceSaved: string;
  sourceRestoredFrom: (label: string) => string;
  sourceRestored: string;
  sourceBaseline: string;
  compareToLatestHint: (key: Key) => string;
  baselineSnapshotHint: (key: Key) => string;
  unchangedLines: (n: number) => string;

  // Reader: find bar and search pane controls.
  findPreviousMatch: string;
  findNextMatch: string;
  closeFindBar: string;
  closeSearch: string;

  // Linux desktop wording for the file manager and the trash; the catalogue shows these in
  // place of revealInExplorer, moveToRecycleBinWin and movedToRecycleBinWin on Linux.
  revealInFileManager: string;
  moveToTrash: string;
  movedToTrash: string;

  /**
   * Host error texts by their Chinese form (see host-messages.ts): the translation of each
   * form into this language.
   */
  hostMessages: Readonly<Record<string, string>>;
}

/** Month names or numbers as a table of twelve, used by the monthDay forms. */
export function monthName(names: readonly string[], month: number): string {
  return Number.isInteger(month) && month >= 1 && month <= 12 ? names[month - 1] : String(month);
}
