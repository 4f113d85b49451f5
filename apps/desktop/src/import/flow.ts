// One import as the editor drives it: the file choice, extraction into a private temporary folder,
// inspection in the worker, then (after the dialog) reservation, conversion, writing into the
// staging folder, commit and the recent-project entry. Every path cleans up after itself, and a
// clean-up that fails is reported, never hidden.
import {
  ExtractedArchiveReader,
  FormattedImportError,
  ImportCleanupError,
  ImporterValidationBugError,
  cancellableReader,
  cancellationError,
  cleanupReason,
  cleanupWarning,
  importCleanupError,
  importErrorMessage,
  normalizeRootDir,
  planAssetCopies,
  type ExtractionResult,
  type FidelityReport,
  type ImportClient,
  type ImportInspection,
  type PackageReader,
  type ReadFile,
  type WorkerImportResult,
} from '@dunmarrow/importers/client';
import {
  FolderProjectStore,
  rememberRecentProject,
  type HostFile,
  type ProjectStore,
  type ReminderStorage,
} from '@dunmarrow/ops';
import { loadSchemaValidators, validateDocument } from '@dunmarrow/zoz';
import { dialog, fs } from '../native';
import type { ExtractLimits } from '../native/host-commands.generated';
import { desktopFileSystem, desktopFolderStore } from '../project/desktop-store';
import {
  beginImportDestination,
  commitImportDestination,
  copyImportStagingFile,
  defaultInvoke,
  discardImportDestination,
  isCleanupFailure,
  randomUuid,
  removeExtractedArchive,
  renameImportStagingFile,
  requestArchiveExtraction,
  temporaryFolder,
  type Invoke,
  type ProgressChannel,
} from './host-clients';
import { createImportClient } from './worker-client';

export const PICKER_TITLE = 'Import Course File';
export const PICKER_FILTER = {
  name: 'Course files (.story, .cptx, .cpt, .pptx, or a published Storyline, Captivate 11/12 or Rise .zip)',
  extensions: ['story', 'cptx', 'cpt', 'pptx', 'zip'],
};
export const EXTRACTION_PREFIX = 'dunmarrow-import-';
export const IMPORT_LIMITS: Readonly<ExtractLimits> = Object.freeze({
  maxArchiveBytes: 4_294_967_295,
  maxTotalBytes: 4_294_967_296,
});
export const ALREADY_RUNNING = 'This import is already running.';
export const NOT_COMPLETED = 'The imported project could not be completed.';
export const RECENT_FAILED = 'The project was created, but its recent-project entry could not be updated: ';

export type ImportStage = 'extracting' | 'detecting' | 'importing' | 'validating' | 'writing';

export interface ImportProgressReport {
  stage: ImportStage | string;
  message: string;
  completedBytes?: number;
  totalBytes?: number;
}

export interface StagingPaths {
  extractionDir: string;
  stagingDir?: string;
  destinationDir?: string;
}

/** The new project's store, rooted at its folder. */
export type OpenedStore = ProjectStore & { readonly root: string };

export interface ImportDeps {
  openDialog?: (options: {
    title: string;
    multiple: false;
    directory: false;
    filters: Array<{ name: string; extensions: string[] }>;
  }) => Promise<string | string[] | null>;
  invoke?: Invoke;
  tempDir?: () => Promise<string>;
  idGenerator?: () => string;
  workerClient?: ImportClient;
  extractLimits?: ExtractLimits;
  readerOptions?: { readFile?: ReadFile };
  createExtractionProgressChannel?: (onMessage: (message: unknown) => void) => ProgressChannel;
  stagingStore?: (
    stagingDir: string,
    rename: (from: string, to: string) => Promise<void>,
    copy: (file: HostFile, to: string) => Promise<void>,
  ) => ProjectStore;
  openStore?: (folder: string) => OpenedStore;
  storage?: ReminderStorage;
  appVersion?: string;
  nowIso?: () => string;
}

export interface StartImportOptions {
  sourcePath?: string;
  signal?: AbortSignal;
  onProgress?: (progress: ImportProgressReport) => void;
  onStagingPaths?: (paths: StagingPaths) => void;
  deps?: ImportDeps;
}

export interface ConfirmOptions {
  destination?: { projectName: string; parentDir?: string };
  title?: string;
  onProgress?: (progress: ImportProgressReport) => void;
}

export interface IntoStoreResult {
  kind: WorkerImportResult['kind'];
  document: Record<string, unknown>;
  fidelity: FidelityReport;
  warnings: string[];
  validation: WorkerImportResult['validation'];
  store: ProjectStore;
  cleanupWarning?: string;
}

export interface ConfirmResult {
  result: IntoStoreResult & { store: OpenedStore };
  destinationDir: string;
  displayName: string;
  cleanupWarning?: string;
}

export interface PendingImport {
  sourcePath: string;
  fileName: string;
  tempExtractDir: string;
  manifest: ExtractionResult;
  reader: PackageReader;
  inspected: ImportInspection;
  signal: AbortSignal;
  confirmImport(options?: ConfirmOptions): Promise<ConfirmResult>;
  cleanup(): Promise<void>;
}

/** A failure after the commit: the project folder exists and is named here. */
export class ImportAfterCommitError extends Error {
  constructor(
    readonly destinationDir: string,
    readonly reason: unknown,
  ) {
    super(importErrorMessage(reason), { cause: reason });
  }
}

function lastSegment(path: string): string {
  const parts = path.split(/[\\/]+/).filter((p) => p !== '');
  return parts[parts.length - 1] ?? path;
}

function join(folder: string, name: string, separator = '/'): string {
  return folder.endsWith(separator) ? folder + name : folder + separator + name;
}

const isCancellation = (error: unknown) =>
  (error as { code?: unknown } | null)?.code === 'IMPORT_CANCELLED' ||
  (error as { name?: unknown } | null)?.name === 'AbortError';

function check(signal: AbortSignal | undefined): void {
  if (signal?.aborted) throw cancellationError();
}

/** Every write or copy checks the signal before and after, so a cancel stops between files. */
function cancellableStore(store: ProjectStore, signal: AbortSignal | undefined): ProjectStore {
  return new Proxy(store, {
    get(target, key, receiver) {
      const value = Reflect.get(target, key, receiver);
      if (typeof value !== 'function') return value;
      if (key !== 'writeFile' && key !== 'copyFileIn') return value.bind(target);
      return async (...args: unknown[]) => {
        check(signal);
        await (value as (...a: unknown[]) => Promise<void>).apply(target, args);
        check(signal);
      };
    },
  });
}

export interface IntoStoreOptions {
  reader: PackageReader;
  manifest: ExtractionResult;
  store: ProjectStore;
  fileName: string;
  title?: string;
  signal?: AbortSignal;
  workerClient?: ImportClient;
  onProgress?: (progress: ImportProgressReport) => void;
  appVersion?: string;
  nowIso?: () => string;
  cleanupTempDir?: () => Promise<void>;
}

/** Converts in the worker, places the assets and writes the first project files into the store. */
export async function runImportIntoStore(options: IntoStoreOptions): Promise<IntoStoreResult> {
  await loadSchemaValidators();
  const { signal } = options;
  const owned = options.workerClient ? undefined : createImportClient();
  const client = options.workerClient ?? owned!;
  let outcome: IntoStoreResult | undefined;
  let failure: unknown;
  try {
    check(signal);
    const imported = await client.runImport(options.reader, options.manifest, {
      fileName: options.fileName,
      ...(options.title !== undefined ? { title: options.title } : {}),
      ...(signal ? { signal } : {}),
      ...(options.onProgress ? { onProgress: options.onProgress } : {}),
    });
    check(signal);
    if (!imported.validation.valid) {
      throw new ImporterValidationBugError(imported.validation.schemaErrors, imported.validation.semanticErrors);
    }
    const { document, assetCopies } = await planAssetCopies(
      imported.document,
      options.reader,
      imported.kind,
      imported.assets,
      undefined,
      imported.packageAssets,
    );
    check(signal);
    const placed = validateDocument(document);
    if (!placed.valid) throw new ImporterValidationBugError(placed.schemaErrors, placed.semanticErrors);
    const { buildFidelityReport, writeFidelityReportJson, writeFidelityReportMarkdown } =
      await import('./report/fidelity-writers');
    const fidelity = (imported.fidelity as FidelityReport | undefined) ?? buildFidelityReport(document as never);
    options.onProgress?.({ stage: 'writing', message: 'Writing project folder…' });
    const store = cancellableStore(options.store, signal);
    const { writeInitialProject } = await import('./project-writing');
    await writeInitialProject(store, {
      document,
      assetCopies,
      ...(options.appVersion ? { appVersion: options.appVersion } : {}),
      createdAt: (options.nowIso ?? (() => new Date().toISOString()))(),
      fidelityMarkdown: writeFidelityReportMarkdown(fidelity, document as never),
      fidelityJson: writeFidelityReportJson(fidelity),
    });
    check(signal);
    outcome = {
      kind: imported.kind,
      document,
      fidelity,
      warnings: imported.warnings,
      validation: imported.validation,
      store: options.store,
    };
  } catch (error) {
    failure = error;
  } finally {
    owned?.dispose();
  }
  if (options.cleanupTempDir) {
    await client.settleReads();
    try {
      await options.cleanupTempDir();
    } catch (cleanup) {
      if (!outcome) throw importCleanupError(failure, [cleanup], options.fileName);
      outcome.cleanupWarning = cleanupWarning([cleanup]);
    }
  }
  if (!outcome) throw failure;
  return outcome;
}

/** The file picker, extraction and inspection; null when the picker is closed. */
export async function startImport(options: StartImportOptions = {}): Promise<PendingImport | null> {
  const deps = options.deps ?? {};
  const invoke = deps.invoke ?? defaultInvoke;
  const controller = new AbortController();
  const signal = controller.signal;
  let returned: PendingImport | undefined;
  const follow = () => {
    controller.abort();
    if (returned) void returned.cleanup().catch(() => undefined);
  };
  if (options.signal?.aborted) controller.abort();
  options.signal?.addEventListener('abort', follow, { once: true });

  let sourcePath = options.sourcePath?.trim() ?? '';
  if (options.sourcePath === undefined) {
    const chosen = await (deps.openDialog ?? ((o) => dialog.open(o)))({
      title: PICKER_TITLE,
      multiple: false,
      directory: false,
      filters: [PICKER_FILTER],
    });
    const path = Array.isArray(chosen) ? chosen[0] : chosen;
    sourcePath = typeof path === 'string' ? path.trim() : '';
    if (sourcePath === '') {
      options.signal?.removeEventListener('abort', follow);
      return null;
    }
  }
  const fileName = lastSegment(sourcePath);
  const ids = deps.idGenerator ?? randomUuid;
  const root = normalizeRootDir(await (deps.tempDir ?? (() => temporaryFolder(invoke)))());
  const extractionDir = join(root.rootDir, EXTRACTION_PREFIX + ids(), root.separator);
  const owned = deps.workerClient ? undefined : createImportClient();
  const client = deps.workerClient ?? owned!;
  let reporting = true;
  const report = (progress: ImportProgressReport) => {
    if (reporting) options.onProgress?.(progress);
  };

  let extracted = false;
  let extraction: Promise<ExtractionResult> | undefined;
  let cleaning: Promise<void> | undefined;
  const extractionCleanup = (): Promise<void> =>
    (cleaning ??= (async () => {
      reporting = false;
      await extraction?.catch(() => undefined);
      owned?.dispose();
      await client.settleReads();
      if (extracted) await removeExtractedArchive(extractionDir, invoke);
    })());

  const limits: ExtractLimits = {
    ...(deps.extractLimits ?? IMPORT_LIMITS),
    ...(/\.story$/i.test(sourcePath) ? { hashSource: true } : {}),
  };
  try {
    report({ stage: 'extracting', message: 'Extracting course files…' });
    options.onStagingPaths?.({ extractionDir });
    extraction = requestArchiveExtraction(sourcePath, extractionDir, limits, invoke, {
      signal,
      requestId: ids(),
      onProgress: (p) =>
        report({
          stage: 'extracting',
          message: 'Extracting course files…',
          ...(Number.isFinite(p.completedBytes) ? { completedBytes: p.completedBytes } : {}),
          ...(typeof p.totalBytes === 'number' && Number.isFinite(p.totalBytes) ? { totalBytes: p.totalBytes } : {}),
        }),
      ...(deps.createExtractionProgressChannel ? { createProgressChannel: deps.createExtractionProgressChannel } : {}),
      onExtracted: () => {
        extracted = true;
      },
    });
    const manifest = await extraction;
    const plain = new ExtractedArchiveReader(
      extractionDir,
      manifest,
      deps.readerOptions?.readFile ?? ((path) => fs.readFile(path)),
    );
    const reader = cancellableReader(plain, signal);
    const inspected = await client.inspect(reader, manifest, { fileName, signal, onProgress: report });
    check(signal);
    returned = pendingImport({
      sourcePath,
      fileName,
      extractionDir,
      manifest,
      reader,
      inspected,
      controller,
      client,
      invoke,
      deps,
      report,
      extractionCleanup,
      isCleaning: () => cleaning !== undefined,
    });
    return returned;
  } catch (caught) {
    let error = caught;
    if (signal.aborted && !(error instanceof ImportCleanupError)) error = cancellationError();
    options.signal?.removeEventListener('abort', follow);
    try {
      await extractionCleanup();
    } catch (cleanup) {
      throw importCleanupError(error, [cleanup], fileName);
    }
    if (isCancellation(error) || isCleanupFailure(error)) throw error;
    throw new FormattedImportError(importErrorMessage(error, { fileName }), { cause: error });
  }
}

interface PendingParts {
  sourcePath: string;
  fileName: string;
  extractionDir: string;
  manifest: ExtractionResult;
  reader: PackageReader;
  inspected: ImportInspection;
  controller: AbortController;
  client: ImportClient;
  invoke: Invoke;
  deps: ImportDeps;
  report: (progress: ImportProgressReport) => void;
  extractionCleanup: () => Promise<void>;
  isCleaning: () => boolean;
}

function pendingImport(parts: PendingParts): PendingImport {
  const { controller, invoke, deps, fileName } = parts;
  const signal = controller.signal;
  let confirming: Promise<ConfirmResult> | undefined;

  async function confirm(options: ConfirmOptions): Promise<ConfirmResult> {
    const projectName = options.destination?.projectName ?? '';
    const progress = (p: ImportProgressReport) => {
      if (!signal.aborted) options.onProgress?.(p);
    };
    let reserved: { token: string; stagingDir: string; destinationDir: string; projectName: string } | undefined;
    let committed = false;
    let opened: { store: OpenedStore; displayName: string; warning: string } | undefined;
    let imported: IntoStoreResult | undefined;
    let failure: unknown;
    let recentFailure: unknown;
    let destinationDir = '';
    try {
      check(signal);
      reserved = await beginImportDestination(
        { projectName, ...(options.destination?.parentDir ? { parentDir: options.destination.parentDir } : {}) },
        invoke,
      );
      check(signal);
      const token = reserved.token;
      const rename = (from: string, to: string) => renameImportStagingFile(token, from, to, invoke);
      const copy = (file: HostFile, to: string) => copyImportStagingFile(token, file.folder, file.path, to, invoke);
      const staging = (deps.stagingStore ?? defaultStagingStore)(reserved.stagingDir, rename, copy);
      imported = await runImportIntoStore({
        reader: parts.reader,
        manifest: parts.manifest,
        store: staging,
        fileName,
        ...(options.title !== undefined ? { title: options.title } : {}),
        signal,
        workerClient: parts.client,
        onProgress: progress,
        ...(deps.appVersion ? { appVersion: deps.appVersion } : {}),
        ...(deps.nowIso ? { nowIso: deps.nowIso } : {}),
      });
      check(signal);
      const courseName = reserved.projectName || projectName;
      const { ensureCourseFile } = await import('./project-writing');
      await ensureCourseFile(cancellableStore(staging, signal), courseName);
      check(signal);
      const commit = await commitImportDestination(token, invoke);
      committed = true;
      destinationDir = commit.destinationDir;
      const store = (deps.openStore ?? desktopFolderStore)(destinationDir);
      const displayName = lastSegment(store.root);
      const warning = [imported.cleanupWarning, commit.cleanupWarning]
        .filter((w): w is string => typeof w === 'string' && w.trim() !== '')
        .map(cleanupReason)
        .join(' ');
      opened = { store, displayName, warning };
      try {
        const title = typeof imported.document.title === 'string' ? imported.document.title.trim() : '';
        rememberRecentProject(deps.storage ?? globalThis.localStorage, {
          path: join(store.root, `${courseName}.pelmar`),
          name: title || displayName,
        });
      } catch (error) {
        recentFailure = error;
      }
    } catch (error) {
      failure = error;
    }
    const cleanups: unknown[] = [];
    if (reserved && !committed) {
      try {
        await discardImportDestination(reserved.token, invoke);
      } catch (error) {
        cleanups.push(error);
      }
    }
    try {
      await parts.extractionCleanup();
    } catch (error) {
      cleanups.push(error);
    }
    if (opened && imported) {
      const warning = [
        opened.warning,
        cleanups.length ? cleanupWarning(cleanups) : '',
        recentFailure !== undefined ? RECENT_FAILED + cleanupReason(recentFailure) : '',
      ]
        .filter((w) => w !== '')
        .join(' ');
      return {
        result: { ...imported, store: opened.store },
        destinationDir: opened.store.root,
        displayName: opened.displayName,
        ...(warning ? { cleanupWarning: warning } : {}),
      };
    }
    const error = failure ?? new Error(NOT_COMPLETED);
    if (committed) throw new ImportAfterCommitError(destinationDir, error);
    if (cleanups.length) throw importCleanupError(error, cleanups, fileName);
    throw error;
  }

  return {
    sourcePath: parts.sourcePath,
    fileName,
    tempExtractDir: parts.extractionDir,
    manifest: parts.manifest,
    reader: parts.reader,
    inspected: parts.inspected,
    signal,
    confirmImport(options = {}) {
      if (signal.aborted || parts.isCleaning()) return Promise.reject(cancellationError());
      if (confirming) return Promise.reject(new Error(ALREADY_RUNNING));
      confirming = confirm(options);
      return confirming;
    },
    async cleanup() {
      controller.abort();
      if (confirming) {
        try {
          await confirming;
        } catch (error) {
          if (error instanceof ImportCleanupError) throw error;
        }
        return;
      }
      try {
        await parts.extractionCleanup();
      } catch (failure) {
        throw importCleanupError(cancellationError(), [failure], fileName);
      }
    },
  };
}

function defaultStagingStore(
  stagingDir: string,
  rename: (from: string, to: string) => Promise<void>,
  copy: (file: HostFile, to: string) => Promise<void>,
): ProjectStore {
  return new FolderProjectStore(stagingDir, {
    fs: desktopFileSystem,
    renameRelative: (from, to) => rename(from, to),
    copyIn: (to, file) => copy(file, to),
  });
}
