// The reviewers' comments as the page keeps them: every service field checked, cut and typed.

export interface ReviewReply {
  id: string;
  body: string;
  authorName: string;
  createdAt: string;
}

export type ReviewStatus = 'New' | 'Pending' | 'Complete' | 'Declined';

export interface ReviewComment {
  id: string;
  slide: string;
  objectId?: string;
  title: string;
  body: string;
  status: ReviewStatus;
  approved: boolean | null;
  authorName: string;
  authorEmail?: string;
  fromAiReviewer: boolean;
  tags: string[];
  createdAt: string;
  updatedAt?: string;
  discussions: ReviewReply[];
  objectLabel?: string;
}

const ID_RULE = /^[A-Za-z0-9_.:-]{1,200}$/;
const STATUSES: readonly ReviewStatus[] = ['New', 'Pending', 'Complete', 'Declined'];

export function isReviewId(text: string): boolean {
  return ID_RULE.test(text);
}

/** Text up to n UTF-16 code units, trimmed; anything else is empty text. */
export function cut(value: unknown, n: number, trim = true): string {
  if (typeof value !== 'string') return '';
  return (trim ? value.trim() : value).slice(0, n);
}

function record(value: unknown): Record<string, unknown> | undefined {
  return value !== null && typeof value === 'object' && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : undefined;
}

function idOf(value: unknown): string | undefined {
  const id =
    typeof value === 'string'
      ? value.trim()
      : typeof value === 'number' && Number.isFinite(value)
        ? String(value)
        : undefined;
  return id !== undefined && isReviewId(id) ? id : undefined;
}

export function normalizeDiscussion(value: unknown): ReviewReply | undefined {
  const r = record(value);
  const id = r && idOf(r.id);
  if (!r || !id) return undefined;
  return {
    id,
    body: cut(r.body, 20000, false),
    authorName: cut(record(r.user)?.name, 200) || 'Reviewer',
    createdAt: cut(r.created_at, 100),
  };
}

export function normalizeComment(value: unknown): ReviewComment | undefined {
  const r = record(value);
  const id = r && idOf(r.id);
  if (!r || !id) return undefined;
  const user = record(r.user);
  const slideValue = typeof r.slide === 'number' && Number.isFinite(r.slide) ? String(r.slide) : r.slide;
  const rawStatus = typeof r.status === 'string' ? r.status.trim() : '';
  const status: ReviewStatus =
    rawStatus === 'In Progress'
      ? 'Pending'
      : (STATUSES as readonly string[]).includes(rawStatus)
        ? (rawStatus as ReviewStatus)
        : 'New';
  const objectId = cut(r.object_id ?? r.objectId, 200);
  const email = cut(user?.email, 300);
  const updatedAt = cut(r.updated_at, 100);
  const comment: ReviewComment = {
    id,
    slide: cut(slideValue, 300) || 'Unassigned',
    title: cut(r.title, 500),
    body: cut(r.body, 20000, false),
    status,
    approved: typeof r.approved === 'boolean' ? r.approved : null,
    authorName: cut(user?.name, 200) || cut(r.author, 200) || 'Reviewer',
    fromAiReviewer: email.toLowerCase().startsWith('aireviewer+'),
    tags: (Array.isArray(r.tags) ? r.tags : [])
      .filter((t): t is string => typeof t === 'string' && t.trim() !== '')
      .slice(0, 20)
      .map((t) => t.trim().slice(0, 60)),
    createdAt: cut(r.created_at ?? r.createdAt, 100),
    discussions: (Array.isArray(r.discussions) ? r.discussions.slice(0, 200) : [])
      .map(normalizeDiscussion)
      .filter((d): d is ReviewReply => d !== undefined),
  };
  if (objectId) comment.objectId = objectId;
  if (email) comment.authorEmail = email;
  if (updatedAt) comment.updatedAt = updatedAt;
  return comment;
}
