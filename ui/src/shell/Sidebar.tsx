import type { MouseEvent } from "react";
import type { Project } from "../bridge/types";
import type { Messages } from "../i18n/messages";
import { ChevronDown, FolderIcon } from "../common/Icons";
import type { ShellFlags } from "./shell-context";
import type { ShellViews } from "./views";

interface SidebarProps {
  t: Messages;
  project: Project;
  flags: ShellFlags;
  width: number;
  views: ShellViews;
  onOpenSwitcher(anchor: DOMRect): void;
  onDragRegionMouseDown(event: MouseEvent<HTMLElement>): void;
}

export function Sidebar({ t, project, flags, width, views, ...props }: SidebarProps) {
  const { searchPane: SearchPane, quickFilter: QuickFilter } = views;
  const { projectTree: ProjectTree, undoBar: UndoBar } = views;
  let top;
  if (flags.globalSearchOpen && SearchPane) top = <SearchPane />;
  else if (flags.quickFilterOpen && QuickFilter) top = <QuickFilter />;
  else
    top = (
      <div className="project-bar">
        <button
          type="button"
          className="project-switcher"
          title={project.rootPath}
          onClick={(event) => props.onOpenSwitcher(event.currentTarget.getBoundingClientRect())}
        >
          <FolderIcon className="project-switcher-icon" />
          <span className="project-switcher-name">{project.rootName}</span>
          <ChevronDown className="project-switcher-chevron" />
        </button>
      </div>
    );

  return (
    <aside className="sidebar" style={{ width }}>
      <div className="sidebar-title-band" onMouseDown={props.onDragRegionMouseDown}>
        <span className="sidebar-title-text">{t.appName}</span>
      </div>
      {top}
      <div className="sidebar-tree">{ProjectTree ? <ProjectTree /> : null}</div>
      {UndoBar ? <UndoBar /> : null}
    </aside>
  );
}
