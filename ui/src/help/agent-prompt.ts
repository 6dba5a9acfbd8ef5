import type { Locale } from "../i18n/languages";

/** The four tools of the companion's MCP server, as the prompt names them. */
export const MCP_TOOL_NAMES = [
  "viewer_walkthrough",
  "viewer_find_references",
  "viewer_inspect_symbol",
  "viewer_get_diagnostics",
] as const;

interface PromptInput {
  /** The companion's launcher path. */
  p: string;
  /** The same path as a JSON string. */
  q: string;
  /** The system's name, for the product's description. */
  os: string;
}

const APP = "Vantle";
const BRANCH_SHAPE = "branches: [{ label, match, steps: [...] }, { label, match, steps: [...] }]";
const SNIPPETS = `"if (IS_WIN)", "else", "case 'issue':"`;
const TOOLS = MCP_TOOL_NAMES.join(", ");
const [WALK, REFS, INSPECT, DIAG] = MCP_TOOL_NAMES;

const en = ({
  p,
  q,
  os,
}: PromptInput) => `Please connect ${APP} to yourself as an MCP tool and learn how to use it.

[What ${APP} is]
${APP} is a lightweight local code reader and review app for ${os} with a built-in MCP server. Through it you can lead me step by step through code in guided walkthroughs and reviews, and ask compiler-grade questions through language servers: exact references and interface implementations, the types and definition sources of symbols from outside libraries, and diagnostics of a single file in under a second.

[Step 1: Configure]
The stdio launch command is: ${p} mcp
Work out which client you are and add the configuration:
- Claude Code: run claude mcp add viewer -- "${p}" mcp
- Cursor: in ~/.cursor/mcp.json, add to "mcpServers" the entry "viewer": { "command": ${q}, "args": ["mcp"] }
- Antigravity and other clients: the same command ${q} and args ["mcp"].
If an entry named "viewer" already exists, only update its command path and leave the other servers untouched.

[Step 2: Verify]
Call tools/list and confirm the four tools ${TOOLS}. Tell me in one sentence each what each one is for.

[Step 3: How to use it from now on]
1. When I ask where something is implemented or how a flow works, answer with ${WALK} (default tone "explain", green).
2. Code reviews, bug hunts and performance audits also use ${WALK}; tag each step's tone: "explain" (green) for normal flow and context, "optimize" (amber) for optimisation, refactoring or edge-case notes, "issue" (red) for confirmed bugs, security flaws or root causes.
3. Keep walkthroughs linear unless the code really diverges (if/else, per-platform implementations, several review angles). Then that step becomes a fork with 2-3 branches, each with a short label and its steps inline in branches[].steps; the next top-level step after the fork is the merge point and needs no ids. Every branch needs a match: the exact source snippet that triggers it (for example ${SNIPPETS}), lying within the fork step's startLine-endLine, where the viewer puts a clickable marker. Shape:
${BRANCH_SHAPE}
4. For exact references, interface implementations and definitions of symbols from outside libraries, use ${REFS} and ${INSPECT} rather than text search.
5. After editing code, check the file's syntax and types with ${DIAG}.
6. If you keep persistent project rules (such as a CLAUDE.md file), record these habits there.

When you are done, reply that ${APP} is connected and list the tools you can use.`;

const zh = ({ p, q, os }: PromptInput) => `请把 ${APP} 作为 MCP 工具接入，并学会使用它。

【${APP} 是什么】
${APP} 是一款轻量的本地 ${os} 代码阅读与评审应用，内置 MCP 服务器。通过它，你可以用分步导览和评审带我阅读代码，还能借助语言服务器做编译器级的查询：精确的引用与接口实现、外部库符号的类型与定义来源，以及一秒内完成的单文件诊断。

【第 1 步：配置】
stdio 启动命令是：${p} mcp
请判断你自己是哪种客户端，并添加配置：
- Claude Code：运行 claude mcp add viewer -- "${p}" mcp
- Cursor：在 ~/.cursor/mcp.json 的 "mcpServers" 中添加条目 "viewer": { "command": ${q}, "args": ["mcp"] }
- Antigravity 及其他客户端：使用同样的 command ${q} 和 args ["mcp"]。
如果已有名为 "viewer" 的条目，只更新它的命令路径，其他服务器保持不变。

【第 2 步：验证】
调用 tools/list，确认这四个工具：${TOOLS}。用一句话分别说明每个工具的用途。

【第 3 步：今后的使用方式】
1. 当我问某处在哪里实现、某个流程如何运转时，用 ${WALK} 回答（默认语气 "explain"，绿色）。
2. 代码评审、找缺陷和性能审查同样使用 ${WALK}，并为每一步标注语气："explain"（绿色）用于正常流程与上下文，"optimize"（琥珀色）用于优化、重构或边界情况说明，"issue"（红色）用于已确认的缺陷、安全漏洞或根本原因。
3. 导览保持线性，除非代码确实分岔（if/else、各平台实现、多个评审角度）。此时把该步设为分叉，包含 2-3 个分支，每个分支有简短的 label，其步骤直接写在 branches[].steps 中；分叉之后的下一个顶层步骤即为汇合点，不需要 id。每个分支都需要 match：触发该分支的精确源码片段（例如 ${SNIPPETS}），且位于分叉步骤的 startLine-endLine 之内，查看器会在那里放置可点击的标记。结构：
${BRANCH_SHAPE}
4. 查询精确引用、接口实现以及外部库符号的定义时，使用 ${REFS} 和 ${INSPECT}，而不是文本搜索。
5. 修改代码后，用 ${DIAG} 检查该文件的语法和类型。
6. 如果你有持久的项目规则（例如 CLAUDE.md 文件），请把这些习惯记录在其中。

完成后，请回复 ${APP} 已连接，并列出可用的工具。`;

const zhTW = ({ p, q, os }: PromptInput) => `請把 ${APP} 作為 MCP 工具接入，並學會使用它。

【${APP} 是什麼】
${APP} 是一款輕量的本機 ${os} 程式碼閱讀與審查應用程式，內建 MCP 伺服器。透過它，你可以用逐步導覽和審查帶我閱讀程式碼，還能藉助語言伺服器做編譯器等級的查詢：精確的參考與介面實作、外部函式庫符號的型別與定義來源，以及一秒內完成的單一檔案診斷。

【第 1 步：設定】
stdio 啟動命令是：${p} mcp
請判斷你自己是哪種用戶端，並加入設定：
- Claude Code：執行 claude mcp add viewer -- "${p}" mcp
- Cursor：在 ~/.cursor/mcp.json 的 "mcpServers" 中加入項目 "viewer": { "command": ${q}, "args": ["mcp"] }
- Antigravity 及其他用戶端：使用同樣的 command ${q} 與 args ["mcp"]。
如果已有名為 "viewer" 的項目，只更新它的命令路徑，其他伺服器保持不變。

【第 2 步：驗證】
呼叫 tools/list，確認這四個工具：${TOOLS}。用一句話分別說明每個工具的用途。

【第 3 步：今後的使用方式】
1. 當我問某處在哪裡實作、某個流程如何運作時，用 ${WALK} 回答（預設語氣 "explain"，綠色）。
2. 程式碼審查、找缺陷與效能稽核同樣使用 ${WALK}，並為每一步標註語氣："explain"（綠色）用於一般流程與脈絡，"optimize"（琥珀色）用於最佳化、重構或邊界情況說明，"issue"（紅色）用於已確認的缺陷、安全漏洞或根本原因。
3. 導覽保持線性，除非程式碼確實分岔（if/else、各平台實作、多個審查角度）。此時把該步設為分岔，包含 2-3 個分支，每個分支有簡短的 label，其步驟直接寫在 branches[].steps 中；分岔之後的下一個頂層步驟即為匯合點，不需要 id。每個分支都需要 match：觸發該分支的精確原始碼片段（例如 ${SNIPPETS}），且位於分岔步驟的 startLine-endLine 之內，檢視器會在那裡放置可點按的標記。結構：
${BRANCH_SHAPE}
4. 查詢精確參考、介面實作以及外部函式庫符號的定義時，使用 ${REFS} 和 ${INSPECT}，而不是文字搜尋。
5. 修改程式碼後，用 ${DIAG} 檢查該檔案的語法與型別。
6. 如果你有持久的專案規則（例如 CLAUDE.md 檔案），請把這些習慣記錄在其中。

完成後，請回覆 ${APP} 已連接，並列出可用的工具。`;

const ja = ({
  p,
  q,
  os,
}: PromptInput) => `${APP} を MCP ツールとして接続し、使い方を覚えてください。

【${APP} とは】
${APP} は MCP サーバーを内蔵した、${os} 向けの軽量なローカルのコードリーダー兼レビューアプリです。これを使うと、ステップごとのウォークスルーやレビューで私にコードを案内でき、言語サーバーを通じてコンパイラ並みの問い合わせができます。正確な参照とインターフェースの実装、外部ライブラリのシンボルの型と定義元、1 秒以内の単一ファイル診断です。

【ステップ 1：設定】
stdio の起動コマンドは ${p} mcp です。
自分がどのクライアントかを判断し、設定を追加してください。
- Claude Code：claude mcp add viewer -- "${p}" mcp を実行
- Cursor：~/.cursor/mcp.json の "mcpServers" にエントリー "viewer": { "command": ${q}, "args": ["mcp"] } を追加
- Antigravity などほかのクライアント：同じ command ${q} と args ["mcp"] を使用
"viewer" という名前のエントリーがすでにある場合は、コマンドのパスだけを更新し、ほかのサーバーには触れないでください。

【ステップ 2：確認】
tools/list を呼び出し、${TOOLS} の 4 つのツールがあることを確認してください。それぞれの用途を一文で説明してください。

【ステップ 3：今後の使い方】
1. どこで実装されているか、ある処理の流れがどう動くかを尋ねられたら、${WALK} で答えてください（既定のトーンは "explain"、緑）。
2. コードレビュー、バグ探し、パフォーマンス監査にも ${WALK} を使い、各ステップにトーンを付けてください。"explain"（緑）は通常の流れと文脈、"optimize"（琥珀色）は最適化・リファクタリング・境界条件の指摘、"issue"（赤）は確認済みのバグ・セキュリティ上の欠陥・根本原因です。
3. コードが本当に分岐する場合（if/else、プラットフォームごとの実装、複数のレビュー観点）を除き、ウォークスルーは一本道にしてください。分岐する場合はそのステップを 2〜3 本のブランチを持つフォークにし、各ブランチに短い label を付け、ステップを branches[].steps にそのまま書きます。フォークの次のトップレベルのステップが合流点になり、id は不要です。各ブランチには match が必要です。それはブランチのきっかけとなるソースの正確な断片（例：${SNIPPETS}）で、フォークのステップの startLine-endLine の範囲内にあり、ビューアーはそこにクリックできるマーカーを置きます。形：
${BRANCH_SHAPE}
4. 正確な参照、インターフェースの実装、外部ライブラリのシンボルの定義は、テキスト検索ではなく ${REFS} と ${INSPECT} で調べてください。
5. コードを編集したら、${DIAG} でそのファイルの構文と型を確認してください。
6. 永続的なプロジェクトのルール（CLAUDE.md ファイルなど）がある場合は、これらの習慣をそこに記録してください。

終わったら、${APP} が接続されたことを伝え、使えるツールを一覧にしてください。`;

const ko = ({ p, q, os }: PromptInput) => `${APP}를 MCP 도구로 연결하고 사용법을 익혀 주세요.

【${APP} 소개】
${APP}는 MCP 서버가 내장된 가벼운 로컬 ${os}용 코드 읽기 및 리뷰 앱입니다. 이를 통해 단계별 워크스루와 리뷰로 코드를 안내할 수 있고, 언어 서버를 통해 컴파일러 수준의 질의를 할 수 있습니다. 정확한 참조와 인터페이스 구현, 외부 라이브러리 심볼의 타입과 정의 출처, 1초 이내의 단일 파일 진단입니다.

【1단계: 설정】
stdio 실행 명령은 ${p} mcp 입니다.
자신이 어떤 클라이언트인지 판단하고 설정을 추가하세요.
- Claude Code: claude mcp add viewer -- "${p}" mcp 실행
- Cursor: ~/.cursor/mcp.json 의 "mcpServers" 에 항목 "viewer": { "command": ${q}, "args": ["mcp"] } 추가
- Antigravity 및 기타 클라이언트: 같은 command ${q} 와 args ["mcp"] 사용
"viewer" 라는 이름의 항목이 이미 있으면 명령 경로만 갱신하고 다른 서버는 건드리지 마세요.

【2단계: 확인】
tools/list 를 호출해 네 가지 도구 ${TOOLS} 가 있는지 확인하세요. 각 도구의 용도를 한 문장씩 설명해 주세요.

【3단계: 앞으로의 사용법】
1. 어디에 구현되어 있는지, 어떤 흐름이 어떻게 동작하는지 물으면 ${WALK} 로 답하세요(기본 톤 "explain", 초록색).
2. 코드 리뷰, 버그 찾기, 성능 점검에도 ${WALK} 를 쓰고 각 단계에 톤을 붙이세요. "explain"(초록색)은 일반 흐름과 맥락, "optimize"(호박색)는 최적화·리팩터링·경계 조건 메모, "issue"(빨간색)는 확인된 버그·보안 결함·근본 원인입니다.
3. 코드가 실제로 갈라지는 경우(if/else, 플랫폼별 구현, 여러 리뷰 관점)가 아니면 워크스루는 한 줄로 유지하세요. 갈라지면 그 단계를 2~3개의 브랜치를 가진 포크로 만들고, 각 브랜치에 짧은 label 을 붙이고 단계를 branches[].steps 에 바로 적습니다. 포크 다음의 최상위 단계가 합류 지점이 되며 id 는 필요 없습니다. 모든 브랜치에는 match 가 필요합니다. 브랜치를 일으키는 정확한 소스 조각(예: ${SNIPPETS})으로, 포크 단계의 startLine-endLine 범위 안에 있어야 하며 뷰어가 그곳에 클릭할 수 있는 표시를 둡니다. 형태:
${BRANCH_SHAPE}
4. 정확한 참조, 인터페이스 구현, 외부 라이브러리 심볼의 정의는 텍스트 검색 대신 ${REFS} 와 ${INSPECT} 로 찾으세요.
5. 코드를 수정한 뒤에는 ${DIAG} 로 그 파일의 구문과 타입을 확인하세요.
6. 지속되는 프로젝트 규칙(CLAUDE.md 파일 등)이 있으면 이 습관을 그곳에 기록하세요.

마치면 ${APP}가 연결되었다고 답하고 사용할 수 있는 도구를 나열해 주세요.`;

const fr = ({
  p,
  q,
  os,
}: PromptInput) => `Connecte ${APP} comme outil MCP et apprends à t’en servir.

[Ce qu’est ${APP}]
${APP} est une application locale et légère de lecture et de revue de code pour ${os}, avec un serveur MCP intégré. Grâce à elle, tu peux me guider pas à pas dans le code par des visites guidées et des revues, et poser des questions de niveau compilateur via des serveurs de langage : références exactes et implémentations d’interfaces, types et origine des définitions des symboles de bibliothèques externes, diagnostics d’un fichier en moins d’une seconde.

[Étape 1 : configurer]
La commande de lancement stdio est : ${p} mcp
Détermine quel client tu es et ajoute la configuration :
- Claude Code : exécute claude mcp add viewer -- "${p}" mcp
- Cursor : dans ~/.cursor/mcp.json, ajoute à "mcpServers" l’entrée "viewer": { "command": ${q}, "args": ["mcp"] }
- Antigravity et les autres clients : la même commande ${q} et les arguments ["mcp"].
Si une entrée nommée "viewer" existe déjà, mets seulement à jour le chemin de sa commande et ne touche pas aux autres serveurs.

[Étape 2 : vérifier]
Appelle tools/list et vérifie la présence des quatre outils ${TOOLS}. Dis en une phrase à quoi sert chacun.

[Étape 3 : comment t’en servir désormais]
1. Quand je demande où quelque chose est implémenté ou comment un flux fonctionne, réponds avec ${WALK} (ton par défaut "explain", vert).
2. Les revues de code, la chasse aux bugs et les audits de performance utilisent aussi ${WALK} ; indique le ton de chaque étape : "explain" (vert) pour le flux normal et le contexte, "optimize" (ambre) pour les optimisations, refactorisations ou cas limites, "issue" (rouge) pour les bugs confirmés, failles de sécurité ou causes premières.
3. Garde les visites linéaires sauf si le code diverge vraiment (if/else, implémentations par plateforme, plusieurs angles de revue). Cette étape devient alors un embranchement de 2 à 3 branches, chacune avec un label court et ses étapes directement dans branches[].steps ; l’étape de premier niveau qui suit l’embranchement est le point de jonction et n’a pas besoin d’id. Chaque branche a besoin d’un match : l’extrait exact du code qui la déclenche (par exemple ${SNIPPETS}), situé entre startLine et endLine de l’étape d’embranchement, où le lecteur place un repère cliquable. Forme :
${BRANCH_SHAPE}
4. Pour les références exactes, les implémentations d’interfaces et les définitions de symboles de bibliothèques externes, utilise ${REFS} et ${INSPECT} plutôt qu’une recherche textuelle.
5. Après avoir modifié du code, vérifie la syntaxe et les types du fichier avec ${DIAG}.
6. Si tu gardes des règles de projet persistantes (comme un fichier CLAUDE.md), notes-y ces habitudes.

Quand tu as fini, réponds que ${APP} est connecté et liste les outils disponibles.`;

const de = ({
  p,
  q,
  os,
}: PromptInput) => `Bitte binde ${APP} als MCP-Werkzeug ein und lerne, es zu benutzen.

[Was ${APP} ist]
${APP} ist eine schlanke lokale Anwendung zum Lesen und Prüfen von Code für ${os} mit eingebautem MCP-Server. Damit kannst du mich in geführten Rundgängen und Reviews Schritt für Schritt durch Code führen und über Sprachserver Fragen auf Compiler-Niveau stellen: genaue Verweise und Schnittstellen-Implementierungen, Typen und Definitionsquellen von Symbolen aus fremden Bibliotheken sowie Diagnosen einer einzelnen Datei in unter einer Sekunde.

[Schritt 1: Einrichten]
Der stdio-Startbefehl lautet: ${p} mcp
Stelle fest, welcher Client du bist, und füge die Konfiguration hinzu:
- Claude Code: führe claude mcp add viewer -- "${p}" mcp aus
- Cursor: in ~/.cursor/mcp.json unter "mcpServers" den Eintrag "viewer": { "command": ${q}, "args": ["mcp"] } hinzufügen
- Antigravity und andere Clients: derselbe Befehl ${q} und die Argumente ["mcp"].
Gibt es schon einen Eintrag namens "viewer", aktualisiere nur seinen Befehlspfad und lass die anderen Server unverändert.

[Schritt 2: Prüfen]
Rufe tools/list auf und bestätige die vier Werkzeuge ${TOOLS}. Sage zu jedem in einem Satz, wofür es da ist.

[Schritt 3: So nutzt du es ab jetzt]
1. Wenn ich frage, wo etwas implementiert ist oder wie ein Ablauf funktioniert, antworte mit ${WALK} (Standardton "explain", grün).
2. Code-Reviews, Fehlersuche und Performance-Prüfungen nutzen ebenfalls ${WALK}; gib jedem Schritt einen Ton: "explain" (grün) für normalen Ablauf und Kontext, "optimize" (bernsteinfarben) für Optimierungen, Refactorings oder Randfälle, "issue" (rot) für bestätigte Fehler, Sicherheitslücken oder Ursachen.
3. Halte Rundgänge linear, außer der Code verzweigt wirklich (if/else, Implementierungen je Plattform, mehrere Review-Blickwinkel). Dann wird dieser Schritt eine Verzweigung mit 2-3 Zweigen, jeder mit kurzem label und seinen Schritten direkt in branches[].steps; der nächste Schritt der obersten Ebene nach der Verzweigung ist der Zusammenführungspunkt und braucht keine ids. Jeder Zweig braucht ein match: den genauen Quelltextausschnitt, der ihn auslöst (zum Beispiel ${SNIPPETS}), innerhalb von startLine-endLine des Verzweigungsschritts, wo der Viewer eine anklickbare Markierung setzt. Form:
${BRANCH_SHAPE}
4. Für genaue Verweise, Schnittstellen-Implementierungen und Definitionen von Symbolen aus fremden Bibliotheken nutze ${REFS} und ${INSPECT} statt einer Textsuche.
5. Prüfe nach dem Bearbeiten von Code Syntax und Typen der Datei mit ${DIAG}.
6. Wenn du dauerhafte Projektregeln führst (etwa eine Datei CLAUDE.md), halte diese Gewohnheiten dort fest.

Antworte zum Schluss, dass ${APP} verbunden ist, und liste die verfügbaren Werkzeuge auf.`;

const es = ({ p, q, os }: PromptInput) => `Conecta ${APP} como herramienta MCP y aprende a usarla.

[Qué es ${APP}]
${APP} es una aplicación local y ligera de lectura y revisión de código para ${os} con un servidor MCP integrado. Con ella puedes guiarme paso a paso por el código en recorridos guiados y revisiones, y hacer consultas de nivel de compilador mediante servidores de lenguaje: referencias exactas e implementaciones de interfaces, tipos y origen de las definiciones de símbolos de bibliotecas externas, y diagnósticos de un solo archivo en menos de un segundo.

[Paso 1: configurar]
El comando de inicio stdio es: ${p} mcp
Averigua qué cliente eres y añade la configuración:
- Claude Code: ejecuta claude mcp add viewer -- "${p}" mcp
- Cursor: en ~/.cursor/mcp.json, añade a "mcpServers" la entrada "viewer": { "command": ${q}, "args": ["mcp"] }
- Antigravity y otros clientes: el mismo comando ${q} y los argumentos ["mcp"].
Si ya existe una entrada llamada "viewer", actualiza solo la ruta de su comando y no toques los demás servidores.

[Paso 2: verificar]
Llama a tools/list y confirma las cuatro herramientas ${TOOLS}. Explica en una frase para qué sirve cada una.

[Paso 3: cómo usarla a partir de ahora]
1. Cuando pregunte dónde está implementado algo o cómo funciona un flujo, responde con ${WALK} (tono por defecto "explain", verde).
2. Las revisiones de código, la búsqueda de errores y las auditorías de rendimiento también usan ${WALK}; marca el tono de cada paso: "explain" (verde) para el flujo normal y el contexto, "optimize" (ámbar) para optimizaciones, refactorizaciones o casos límite, "issue" (rojo) para errores confirmados, fallos de seguridad o causas raíz.
3. Mantén los recorridos lineales salvo que el código realmente se bifurque (if/else, implementaciones por plataforma, varios ángulos de revisión). Entonces ese paso se convierte en una bifurcación con 2-3 ramas, cada una con un label corto y sus pasos directamente en branches[].steps; el siguiente paso de primer nivel tras la bifurcación es el punto de unión y no necesita ids. Cada rama necesita un match: el fragmento exacto del código que la activa (por ejemplo ${SNIPPETS}), dentro del startLine-endLine del paso de bifurcación, donde el visor coloca una marca en la que se puede hacer clic. Forma:
${BRANCH_SHAPE}
4. Para referencias exactas, implementaciones de interfaces y definiciones de símbolos de bibliotecas externas, usa ${REFS} y ${INSPECT} en lugar de una búsqueda de texto.
5. Después de editar código, comprueba la sintaxis y los tipos del archivo con ${DIAG}.
6. Si mantienes reglas de proyecto persistentes (como un archivo CLAUDE.md), anota allí estos hábitos.

Cuando termines, responde que ${APP} está conectado y enumera las herramientas disponibles.`;

const BUILDERS: Readonly<Record<Locale, (input: PromptInput) => string>> = {
  en,
  zh,
  "zh-TW": zhTW,
  ja,
  ko,
  fr,
  de,
  es,
};

/** The system name the prompt describes the product for. */
export function systemName(platform: "windows" | "linux"): string {
  return platform === "windows" ? "Windows" : "Linux";
}

/** The set-up prompt for an agent, built around the companion's real path. */
export function agentPrompt(locale: Locale, cliPath: string, os: string): string {
  const build = Object.hasOwn(BUILDERS, locale) ? BUILDERS[locale] : en;
  return build({ p: cliPath, q: JSON.stringify(cliPath), os });
}

export type PromptPiece = { text: string; mark: "path" | "tool" | null };

export interface PromptLine {
  /** The line is a heading in brackets, "[…]" or "【…】". */
  heading: boolean;
  pieces: PromptPiece[];
}

function isHeading(line: string): boolean {
  const t = line.trim();
  return (
    (t.length > 2 && t.startsWith("[") && t.endsWith("]") && !t.slice(1, -1).includes("]")) ||
    (t.length > 2 && t.startsWith("【") && t.endsWith("】"))
  );
}

/**
 * The prompt cut into lines and pieces for drawing: the companion's path (plain or quoted)
 * and the tool names are marked, bracketed heading lines flagged.
 */
export function promptLines(prompt: string, cliPath: string): PromptLine[] {
  const needles: { text: string; mark: "path" | "tool" }[] = [
    { text: JSON.stringify(cliPath), mark: "path" as const },
    { text: cliPath, mark: "path" as const },
    ...MCP_TOOL_NAMES.map((name) => ({ text: name, mark: "tool" as const })),
  ].filter((n) => n.text !== "");
  return prompt.split("\n").map((line) => {
    const pieces: PromptPiece[] = [];
    let at = 0;
    while (at < line.length) {
      let best: { index: number; text: string; mark: "path" | "tool" } | null = null;
      for (const n of needles) {
        const index = line.indexOf(n.text, at);
        if (index < 0) continue;
        if (
          !best ||
          index < best.index ||
          (index === best.index && n.text.length > best.text.length)
        ) {
          best = { index, ...n };
        }
      }
      if (!best) {
        pieces.push({ text: line.slice(at), mark: null });
        break;
      }
      if (best.index > at) pieces.push({ text: line.slice(at, best.index), mark: null });
      pieces.push({ text: best.text, mark: best.mark });
      at = best.index + best.text.length;
    }
    return { heading: isHeading(line), pieces };
  });
}
