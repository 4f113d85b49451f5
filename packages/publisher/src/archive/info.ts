// "archive-info.json": the record every course archive carries, checked strictly.
import { ARCHIVE_INFO_MAX_BYTES } from './format';

export interface CourseArchiveInfo {
  formatVersion: 1;
  appVersion: string;
  createdAt: string;
}

export const INFO_TOO_LARGE = 'Course archive information exceeds its size limit';
export const INFO_NOT_JSON = 'Course archive information must be UTF-8 JSON';
export const INFO_NOT_OBJECT = 'Invalid course archive information';
export const INFO_INVALID = 'Unsupported or invalid course archive information';

const KEYS = ['formatVersion', 'appVersion', 'createdAt'];
const APP_VERSION = /^[A-Za-z0-9_.+-]{1,64}$/;
const CREATED_AT = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/;

/** A UTC time written YYYY-MM-DDTHH:MM:SS.mmmZ that names a real instant and writes back the same. */
export function isCanonicalInstant(text: string): boolean {
  if (!CREATED_AT.test(text)) return false;
  const time = Date.parse(text);
  return Number.isFinite(time) && new Date(time).toISOString() === text;
}

export function parseArchiveInfo(bytes: Uint8Array): CourseArchiveInfo {
  if (bytes.length > ARCHIVE_INFO_MAX_BYTES) throw new Error(INFO_TOO_LARGE);
  let value: unknown;
  try {
    value = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes));
  } catch {
    throw new Error(INFO_NOT_JSON);
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) throw new Error(INFO_NOT_OBJECT);
  const record = value as Record<string, unknown>;
  const keys = Object.keys(record);
  const { formatVersion, appVersion, createdAt } = record;
  if (
    keys.length !== KEYS.length ||
    !KEYS.every((k) => Object.hasOwn(record, k)) ||
    formatVersion !== 1 ||
    typeof appVersion !== 'string' ||
    !APP_VERSION.test(appVersion) ||
    typeof createdAt !== 'string' ||
    !isCanonicalInstant(createdAt)
  ) {
    throw new Error(INFO_INVALID);
  }
  return { formatVersion: 1, appVersion, createdAt };
}

/** Two-space JSON in the record's key order with a final line feed. */
export function archiveInfoText(info: CourseArchiveInfo): string {
  return (
    JSON.stringify(
      { formatVersion: info.formatVersion, appVersion: info.appVersion, createdAt: info.createdAt },
      null,
      2,
    ) + '\n'
  );
}
