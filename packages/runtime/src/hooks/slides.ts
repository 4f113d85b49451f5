import type { CourseDocument } from '../doc';

/** The 1-based position of the slide in the document's slide list, or 0. */
export const flatNumber = (doc: CourseDocument, slideId: string) => doc.slides.findIndex((s) => s.id === slideId) + 1;

/** "s.p": the first section listing the slide and the slide's place in that list. */
export function sectionNumber(doc: CourseDocument, slideId: string): string | null {
  const sections = doc.sections ?? [];
  for (let i = 0; i < sections.length; i++) {
    const ids = Array.isArray(sections[i]?.slideIds) ? sections[i]!.slideIds! : [];
    const p = ids.indexOf(slideId);
    if (p >= 0) return `${i + 1}.${p + 1}`;
  }
  return null;
}

/** What both hooks need of a player: where it is and how to move like its own controls. */
export interface HookPlayer {
  doc: CourseDocument;
  currentSlideId(): string | null;
  title(slideId: string): string;
  /** Navigates as the player's next or previous control, or like a course action for a slide. */
  go(target: { kind: 'next' } | { kind: 'previous' } | { kind: 'slide'; slideId: string }): void;
}

/** Moves and tells whether the slide changed. */
export function moved(player: HookPlayer, target: Parameters<HookPlayer['go']>[0]): boolean {
  const before = player.currentSlideId();
  if (before === null) return false;
  player.go(target);
  return player.currentSlideId() !== before;
}
