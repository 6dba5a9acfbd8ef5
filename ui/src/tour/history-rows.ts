import { prepareTour } from "./tour-player";
import { tourCreatedAt, tourId, tourTitle, type TourDoc } from "./tour-doc";

/** One line of the walkthrough history. */
export interface HistoryRow {
  title: string;
  issues: number;
  optimizations: number;
  steps: number;
  forks: number;
  createdAt: number;
}

export function historyRow(doc: TourDoc): HistoryRow {
  const tour = prepareTour(doc);
  return {
    title: tourTitle(doc) || tourId(doc),
    issues: tour?.stats.issues ?? 0,
    optimizations: tour?.stats.optimizations ?? 0,
    steps: tour ? tour.graph.nodes.length : doc.steps.length,
    forks: tour?.graph.forkCount ?? 0,
    createdAt: tourCreatedAt(doc),
  };
}
