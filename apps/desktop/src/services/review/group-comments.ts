// Reviewers' comments under the slides of the open course, in slide order, then "Other".
import type { ReviewComment } from './review-comment';

export interface CommentSlide {
  id: string;
  title?: string;
  objects?: ReadonlyArray<{ id: string; name?: string }>;
}

export interface CommentGroup {
  groupKey: string;
  slideId?: string;
  heading: string;
  comments: ReviewComment[];
}

function objectLabel(slide: CommentSlide, objectId: string): string {
  const wanted = objectId.toLowerCase();
  const found = (slide.objects ?? []).find((o) => o.id === objectId || (o.name ?? '').trim().toLowerCase() === wanted);
  if (!found) return objectId;
  const name = (found.name ?? '').trim();
  return name !== '' ? `${name} (${found.id})` : found.id;
}

export function groupCommentsBySlide(
  comments: readonly ReviewComment[],
  slides: readonly CommentSlide[],
): CommentGroup[] {
  const buckets = slides.map(() => [] as ReviewComment[]);
  const byTitle = new Map<string, number>();
  slides.forEach((s, i) => {
    const t = (s.title ?? '').trim().toLowerCase();
    if (t !== '' && !byTitle.has(t)) byTitle.set(t, i);
  });
  const other: ReviewComment[] = [];
  for (const comment of comments) {
    const text = comment.slide.trim();
    let index = slides.findIndex((s) => s.id === text);
    if (index < 0) index = byTitle.get(text.toLowerCase()) ?? -1;
    if (index < 0 && /^[1-9][0-9]{0,4}$/.test(text) && Number(text) <= slides.length) index = Number(text) - 1;
    if (index < 0) {
      other.push(comment.objectId && !comment.objectLabel ? { ...comment, objectLabel: comment.objectId } : comment);
      continue;
    }
    const slide = slides[index]!;
    buckets[index]!.push(
      comment.objectId ? { ...comment, objectLabel: objectLabel(slide, comment.objectId) } : comment,
    );
  }
  const groups: CommentGroup[] = [];
  slides.forEach((slide, i) => {
    if (buckets[i]!.length === 0) return;
    const title = (slide.title ?? '').trim();
    groups.push({
      groupKey: slide.id,
      slideId: slide.id,
      heading: title !== '' ? `${title} (${slide.id})` : slide.id,
      comments: buckets[i]!,
    });
  });
  if (other.length > 0) groups.push({ groupKey: 'other', heading: 'Other', comments: other });
  return groups;
}
