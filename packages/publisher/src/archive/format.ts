// The course-archive format record the host and the page share, and the archive's own limits.
import config from './course-archive-format.json';

export interface ArchiveFormatConfig {
  extension: string;
  legacyExtensions: string[];
  formatVersion: number;
}

export const ARCHIVE_FORMAT: Readonly<ArchiveFormatConfig> = Object.freeze({
  extension: config.extension,
  legacyExtensions: [...config.legacyExtensions],
  formatVersion: config.formatVersion,
});

/** The current extension first, then the legacy ones read but never written. */
export const ARCHIVE_EXTENSIONS: readonly string[] = Object.freeze([
  ARCHIVE_FORMAT.extension,
  ...ARCHIVE_FORMAT.legacyExtensions,
]);

export const ARCHIVE_INFO_FILE = 'archive-info.json';
export const ARCHIVE_INFO_MAX_BYTES = 8_192;
export const ARCHIVE_MAX_BYTES = 545_259_520;
export const ARCHIVE_MAX_ENTRIES = 10_001;
export const DEFAULT_ARCHIVE_APP_VERSION = '0.0.0';

export const ARCHIVE_TOO_LARGE = 'Course archive exceeds its file size limit';
export const ARCHIVE_ENTRY_LIMIT = 'Course archive entry limit exceeded';
export const ARCHIVE_INFO_MISSING = 'Course archive must contain archive-info.json';
export const ARCHIVE_READ_ONLY = 'Course archive input is read only';

function asciiLower(text: string): string {
  return text.replace(/[A-Z]/g, (c) => c.toLowerCase());
}

/** The first archive extension the name ends with (after a dot), compared ASCII case-insensitively. */
export function archiveExtensionOf(fileName: string): string | undefined {
  const name = asciiLower(fileName);
  return ARCHIVE_EXTENSIONS.find((ext) => name.endsWith('.' + ext));
}
