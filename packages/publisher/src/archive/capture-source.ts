// The read-only project an archive is captured from: the open course, its log and its backing store.
import {
  COURSE_FILE,
  FolderProjectStore,
  HISTORY_FILE,
  PREVIEW_FILE,
  RECEIPT_FILE,
  courseText,
  isCourseFileName,
  lastPathSegment,
  listUnder,
  type JsonObject,
  type OperationLog,
  type ProjectStore,
} from '@dunmarrow/ops';

export const CAPTURE_SOURCE_READ_ONLY = 'Archive capture source store is read-only';
const ACCESSIBILITY_REPORT = 'accessibility-report.json';

export interface ArchiveCaptureSource extends ProjectStore {
  /** The project folder on disk the files come from, when they come from one. */
  readonly rootDir?: string;
}

/**
 * Files a saved folder holds that another installation makes for itself: the course file named
 * after the folder, the slide picture, the accessibility report and the crash-recovery copy.
 */
function isDerivedFile(path: string, folderName: string | undefined): boolean {
  if (path === PREVIEW_FILE || path === ACCESSIBILITY_REPORT || path.startsWith('recovery/')) return true;
  if (path.includes('/') || !isCourseFileName(path)) return false;
  return folderName !== undefined && (path === `${folderName}.pelmar` || path === `${folderName}.course`);
}

const encoder = new TextEncoder();

export function archiveCaptureSource(input: {
  doc: JsonObject;
  log: OperationLog;
  store?: ProjectStore;
}): ArchiveCaptureSource {
  const backing = input.store;
  const refuse = async () => {
    throw new Error(CAPTURE_SOURCE_READ_ONLY);
  };
  const onDisk = backing instanceof FolderProjectStore ? backing : undefined;
  const folderName = onDisk ? lastPathSegment(onDisk.root) : undefined;
  const generated = new Map<string, Uint8Array>();
  if (!onDisk) {
    generated.set(COURSE_FILE, encoder.encode(courseText(input.doc)));
    if (input.log.entries.length > 0) generated.set(HISTORY_FILE, encoder.encode(input.log.toJSONL()));
  }
  const backed = async (): Promise<string[]> => {
    if (!backing) return [];
    return (await backing.list()).filter(
      (p) => !isDerivedFile(p, folderName) && !generated.has(p) && (onDisk || p !== RECEIPT_FILE),
    );
  };
  const readFile = async (path: string): Promise<Uint8Array> => {
    const made = generated.get(path);
    if (made) return made;
    if (!backing) throw new Error(`Missing project file: ${path}`);
    return backing.readFile(path);
  };
  return {
    ...(onDisk ? { rootDir: onDisk.root } : {}),
    readFile,
    readFileBounded: async (path, limit, signal) => {
      if (generated.has(path) || !backing) {
        const bytes = await readFile(path);
        if (bytes.length > limit) throw new Error('Project file exceeds its byte limit.');
        return bytes;
      }
      return backing.readFileBounded(path, limit, signal);
    },
    writeFile: refuse,
    exists: async (path) => generated.has(path) || (await backed()).includes(path),
    list: async (prefix = '') => listUnder([...generated.keys(), ...(await backed())], prefix),
    assetUrl: (path) => (backing ? backing.assetUrl(path) : 'memory://' + path),
  };
}
