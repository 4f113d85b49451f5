// The review client's one error type and the way service replies map onto it.

export type KvwErrorCode =
  | 'MISSING_KEY'
  | 'DISALLOWED_HOST'
  | 'NETWORK_ERROR'
  | 'TIMEOUT'
  | 'CANCELLED'
  | 'UNAUTHORIZED'
  | 'FORBIDDEN'
  | 'REJECTED'
  | 'BUSY'
  | 'NOT_FOUND'
  | 'SERVICE_ERROR'
  | 'INVALID_RESPONSE'
  | 'STILL_PROCESSING'
  | 'COURSE_UNAVAILABLE';

export class KvwError extends Error {
  readonly code: KvwErrorCode;
  status?: number;
  serviceCode?: string;
  courseId?: string;
  constructor(
    code: KvwErrorCode,
    message: string,
    extra: { status?: number; serviceCode?: string; courseId?: string } = {},
  ) {
    super(message);
    this.name = 'KvwError';
    this.code = code;
    if (extra.status !== undefined) this.status = extra.status;
    if (extra.serviceCode !== undefined) this.serviceCode = extra.serviceCode;
    if (extra.courseId !== undefined) this.courseId = extra.courseId;
  }
}

export const REVIEW_SERVICE_ERRORS: Readonly<Record<string, { code: KvwErrorCode; message: string }>> = {
  invalid_request: {
    code: 'REJECTED',
    message:
      'Kestrova could not accept the request. Check that the course has a title of at most 200 characters, then try again.',
  },
  invalid_url: { code: 'REJECTED', message: 'Kestrova could not use the package address. Publish again from Pelmar.' },
  url_fetch_failed: { code: 'REJECTED', message: 'Kestrova could not fetch the package. Publish again from Pelmar.' },
  file_too_large: {
    code: 'REJECTED',
    message: 'The package is larger than Kestrova accepts (500 MB). Make the media smaller and publish again.',
  },
  not_a_course: {
    code: 'REJECTED',
    message:
      'Kestrova did not find a course it can launch in the package. Check the package plays in Preview, then publish again.',
  },
  zip_read_error: {
    code: 'REJECTED',
    message:
      'Kestrova could not read the package. Publish again; if it happens again, download the package and check that it opens.',
  },
  too_many_requests: { code: 'BUSY', message: 'Kestrova is busy with other uploads. Wait a minute and try again.' },
  ingest_error: { code: 'SERVICE_ERROR', message: 'Kestrova could not store the package. Try again in a few minutes.' },
  not_found: {
    code: 'NOT_FOUND',
    message: 'Kestrova has no such course in your account. Check the course ID, or publish the course first.',
  },
};

export const NO_SUCH_COMMENT = 'Kestrova has no such comment on this course any more. Fetch the comments again.';

export type ReviewOperation = 'publish' | 'status' | 'comments' | 'update' | 'reply';

function readObject(text: string): Record<string, unknown> | undefined {
  try {
    const v: unknown = JSON.parse(text);
    return v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : undefined;
  } catch {
    return undefined;
  }
}

function forbiddenScopes(required: unknown): string {
  if (!Array.isArray(required) || required.length === 0 || required.includes('courses.write')) return 'courses.write';
  const valid = required.filter((s): s is string => typeof s === 'string' && /^[a-z][a-z.]{0,40}$/.test(s)).slice(0, 4);
  return valid.length > 0 ? valid.join(' or ') : 'courses.write';
}

export async function reviewErrorFromReply(reply: Response, operation: ReviewOperation): Promise<KvwError> {
  const status = reply.status;
  let text = '';
  try {
    text = await reply.text();
  } catch {
    // An unreadable body maps by status alone.
  }
  const body = readObject(text);
  if (status === 401)
    return new KvwError('UNAUTHORIZED', 'Kestrova rejected the API key. Check your key and try again.', { status });
  if (status === 403) {
    return new KvwError(
      'FORBIDDEN',
      `Your Kestrova API key is not allowed to do this. Create a key with the ${forbiddenScopes(body?.required_scopes)} permission in Kestrova and save it here.`,
      { status },
    );
  }
  const serviceCode = typeof body?.code === 'string' ? body.code : undefined;
  if (serviceCode !== undefined && Object.hasOwn(REVIEW_SERVICE_ERRORS, serviceCode)) {
    const row = REVIEW_SERVICE_ERRORS[serviceCode]!;
    const message =
      serviceCode === 'not_found' && (operation === 'update' || operation === 'reply') ? NO_SUCH_COMMENT : row.message;
    return new KvwError(row.code, message, { status, serviceCode });
  }
  const byStatus =
    status === 413 ? 'file_too_large' : status === 429 ? 'too_many_requests' : status === 404 ? 'not_found' : undefined;
  if (byStatus) {
    const row = REVIEW_SERVICE_ERRORS[byStatus]!;
    return new KvwError(row.code, row.message, { status });
  }
  return new KvwError('SERVICE_ERROR', `Kestrova could not complete the request (HTTP ${status}). Try again later.`, {
    status,
  });
}
