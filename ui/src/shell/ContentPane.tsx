import type { MouseEvent } from "react";
import type { Project } from "../bridge/types";
import { FolderIcon } from "../common/Icons";
import type { ViewStatus } from "./view-status";
import type { ShellViews } from "./views";

interface ContentPaneProps {
  project: Project;
  status: ViewStatus;
  views: ShellViews;
  errorBanner: string | null;
  toast: string;
  statusWhisper: string;
  onDismissError(): void;
  onDragRegionMouseDown(event: MouseEvent<HTMLElement>): void;
}

export function ContentPane({ project, status, views, ...props }: ContentPaneProps) {
  const { tabStrip: TabStrip, headerContext: HeaderContext, tourHeader: TourHeader } = views;
  const { findBar: FindBar, contentBody: ContentBody, routeMap: RouteMap } = views;
  return (
    <main className="content">
      {status.tourRunning && TourHeader ? (
        <TourHeader />
      ) : (
        <header
          className={`content-header${TabStrip || HeaderContext ? "" : " empty"}`}
          onMouseDown={props.onDragRegionMouseDown}
        >
          <div className="content-tabs">{TabStrip ? <TabStrip /> : null}</div>
          <div className="content-context">
            {props.toast ? <span className="toast">{props.toast}</span> : null}
            {props.statusWhisper ? <span className="whisper">{props.statusWhisper}</span> : null}
            {HeaderContext ? <HeaderContext /> : null}
          </div>
        </header>
      )}
      {props.errorBanner ? (
        <div className="notice notice-error banner" role="alert">
          <span>{props.errorBanner}</span>
          <button type="button" className="notice-close" onClick={props.onDismissError}>
            ×
          </button>
        </div>
      ) : null}
      {FindBar ? <FindBar /> : null}
      <div className="content-body">
        {ContentBody ? (
          <ContentBody />
        ) : (
          <div className="project-empty">
            <FolderIcon className="project-empty-icon" />
            <div className="project-empty-name">{project.rootName}</div>
            <div className="project-empty-path">{project.rootPath}</div>
          </div>
        )}
      </div>
      {RouteMap ? <RouteMap /> : null}
    </main>
  );
}
