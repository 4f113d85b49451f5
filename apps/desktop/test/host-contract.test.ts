// The page's host calls against the description of the host's commands that the host's own
// command table is tested against too (src/host_commands_contract_test.cpp): a call in a shape
// the host does not take cannot pass both.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import description from '../src/native/host-commands.json';
import { app, currentWindow, dialog, fs, listen, reportBooted, resetTransportForTests } from '../src/native';
import { previewCopyHost } from '../src/preview/browser/host';
import {
  authorizeDroppedCourse,
  createCourseFolder,
  forgetRecentCourse,
  openCourseDialog,
  reopenRecentCourse,
  takePendingStartupCourse,
} from '../src/project/course-paths';
import { createAgentBridge } from '../src/agent/bridge';
import { createCourseFolderInDefaultLocation, linkedBelow } from '../src/agent/desktop-folders';
import { desktopFileSystem, desktopFolderStore } from '../src/project/desktop-store';
import { openProjectFolder, savePackage } from '../src/project/pickers';
import { fetchBetaNotice, openBetaDownload } from '../src/services/beta/beta-feed';
import { openHelpSite } from '../src/services/help-site';
import { hostCall } from '../src/services/host-call';
import { createFeedbackClient } from '../src/services/feedback/feedback-client';
import {
  buildFeedbackDraft,
  openFeedbackDraft,
  readFeedbackEnvironment,
} from '../src/services/feedback/feedback-draft';
import { buildReportContext } from '../src/services/feedback/report-context';
import { documentReportViews } from '../src/services/feedback/document-views';
import { desktopReviewInvoke } from '../src/services/review/desktop-invoke';
import {
  desktopReviewClient,
  nativePackageFileSender,
  nativeReviewFetch,
} from '../src/services/review/native-review-fetch';
import { createReviewClient, systemKeyStore } from '../src/services/review/review-client';
import { desktopSavePackage } from '../src/publish/publish-host';
import { packageFileOutput } from '../src/publish/package-file';
import { revealSavedPackage } from '../src/publish/save';
import { archiveHost } from '../src/archive/host';
import { connectorClient, workspaceClient } from '../src/assistant-setup/clients';
import { installedFonts } from '../src/editor/ribbon/system-fonts';
import { folderStagingStore } from '../src/archive/restore';
import {
  beginImportDestination,
  chooseImportLocation,
  commitImportDestination,
  copyImportStagingFile,
  discardImportDestination,
  grantDroppedImportFile,
  importDefaultLocation,
  removeExtractedArchive,
  renameImportStagingFile,
  requestArchiveExtraction,
  temporaryFolder,
} from '../src/import/host-clients';
import {
  describedCommand,
  describedCommands,
  hostArgumentError,
  hostRawError,
  sampleReply,
} from './support/host-contract';

interface Sent {
  command: string;
  error: string | undefined;
  body: string;
}

const SRC = join(import.meta.dirname, '../src');

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.(ts|vue)$/.test(name) && !name.endsWith('.generated.ts') ? [path] : [];
  });
}

/** Every command name the page's own code passes to the transport. */
function calledInSource(): Set<string> {
  const names = new Set<string>();
  for (const file of sourceFiles(SRC)) {
    for (const m of readFileSync(file, 'utf8').matchAll(/\binvoke(?:Raw)?\(\s*'([^']+)'/g)) names.add(m[1]!);
  }
  return names;
}

describe('the description of the host commands', () => {
  it('is what the page is typed with', async () => {
    const types = (await import('../src/native/host-commands-types.mjs' as string)) as { generate(d: unknown): string };
    expect(readFileSync(join(SRC, 'native/host-commands.generated.ts'), 'utf8')).toBe(types.generate(description));
  });

  it('refuses the request of a preview read sent flat, as the host does', () => {
    const request = { project: '/p', generation: 1, locked: true, relative: 'a.png', maxBytes: 10 };
    const cases: Array<[unknown, string | undefined]> = [
      [request, 'Invalid argument `request` for command read_preview_asset: it is missing.'],
      [{ request }, undefined],
      [
        { request: { ...request, maxBytes: undefined } },
        'Invalid argument `request` for command read_preview_asset: its field `maxBytes` is missing.',
      ],
      [
        { request: { ...request, generation: -1 } },
        'Invalid argument `request` for command read_preview_asset: its field `generation`: a whole number of at least 0 is required.',
      ],
      [
        { request, extra: 1 },
        'Invalid argument `extra` for command read_preview_asset: the command takes no such argument.',
      ],
    ];
    for (const [args, sentence] of cases) expect(hostArgumentError('read_preview_asset', args)).toBe(sentence);
  });
});

describe("the page's calls", () => {
  let sent: Sent[] = [];

  beforeEach(() => {
    sent = [];
    resetTransportForTests();
    (globalThis as Record<string, unknown>).__PELMAR__ = { token: 'tok', label: 'main', attach: () => {} };
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      const command = decodeURIComponent(url.replace('ipc://localhost/', ''));
      const headers = (init.headers ?? {}) as Record<string, string>;
      const raw = headers['Content-Type'] === 'application/octet-stream';
      const body = raw ? '' : String(init.body);
      sent.push({
        command,
        body,
        error: raw ? hostRawError(command, headers) : hostArgumentError(command, JSON.parse(body)),
      });
      const reply = sampleReply(describedCommand(command)?.reply ?? 'null');
      return reply instanceof ArrayBuffer
        ? new Response(reply, { status: 200, headers: { 'Content-Type': 'application/octet-stream' } })
        : new Response(JSON.stringify(reply), { status: 200, headers: { 'Content-Type': 'application/json' } });
    });
  });
  afterEach(() => {
    delete (globalThis as Record<string, unknown>).__PELMAR__;
    vi.unstubAllGlobals();
  });

  it('every one of them is in a shape the host takes', async () => {
    const store = desktopFolderStore('/p/course');
    const context = { project: '/p/course', generation: 3, locked: true };
    store.setPreviewReadContext(context, () => context);
    await store.readFileBounded('assets/logo.png', 10);
    const agent = createAgentBridge();
    await agent.setEnabled(true);
    await agent.setProject('/p/course');
    await agent.setProject(null);
    await agent.openReadOnly('/p/course');
    await agent.setUnsavedProject('Untitled');
    await agent.setUnsavedProject('Untitled', 'unsaved:1');
    await agent.setUnsavedTitle('Fire drill');
    await agent.assertLease(3);
    await agent.reply('h1', { ok: true, data: {}, summary: '' });
    await agent.setApplying(3, true);
    await agent.reportSaved(3, true);
    await agent.prepareClose();
    await agent.cancelClose();
    await agent.finishClose();
    await createCourseFolderInDefaultLocation('Fire drill');
    await linkedBelow('/p/course', 'assets/logo.png');
    await openCourseDialog(undefined);
    await takePendingStartupCourse();
    await authorizeDroppedCourse('/p/course/course.pelmar');
    await createCourseFolder('Fire drill', 'Save course', undefined);
    await reopenRecentCourse('/p/course', undefined, () => {});
    forgetRecentCourse('/p/course');
    const session = await previewCopyHost.begin();
    await previewCopyHost.write(session, 'index.html', new Uint8Array([1]));
    await previewCopyHost.open(session);
    await desktopFileSystem.readFile('/p/course/course.zoz.json');
    await desktopFileSystem.writeFile('/p/course/a.tmp-1', new Uint8Array([1]));
    await fs.writeFile('/p/course/log.jsonl', new Uint8Array([1]), { append: true });
    await desktopFileSystem.mkdir('/p/course/assets');
    await fs.mkdir('/p/course/assets/images', true);
    await desktopFileSystem.rename('/p/course/a.tmp-1', '/p/course/a');
    await desktopFileSystem.readDir('/p/course');
    await desktopFileSystem.exists('/p/course/a');
    await desktopFileSystem.sha256!('/p/course/course.zoz.json');
    await desktopFileSystem.writeSpliced!(
      '/p/course/course.zoz.json.tmp-2',
      { path: '/p/course/course.zoz.json', sha256: 'a'.repeat(64), head: 1, tail: 1 },
      new Uint8Array([1]),
      { sync: true },
    );
    await desktopFileSystem.remove('/p/course/a');
    await fs.stat('/p/course');
    await openProjectFolder();
    await dialog.save({ title: 'Save' });
    localStorage.removeItem('dunmarrow.last-publish-folder');
    await savePackage(new Uint8Array([1]), 'course.zip', {});
    await desktopSavePackage(new Uint8Array([1]), 'course.scorm12.zip');
    // A package streamed into the host's prepared file, hashed there, copied to the chosen name.
    const writer = await packageFileOutput().begin();
    await writer.write(new Uint8Array([1]));
    const { pkg } = await writer.finish();
    await desktopSavePackage(pkg, 'course.scorm12.zip');
    await packageFileOutput().discard(pkg);
    await revealSavedPackage('/p/course.scorm12.zip');
    await archiveHost.takeStartupArchive();
    await archiveHost.preflight('/p/course');
    await archiveHost.validateSavePath('/p/Fire drill.pelmarzip', '/p/course');
    await archiveHost.validateSavePath('/p/Fire drill.pelmarzip');
    await archiveHost.writeFile('/p/Fire drill.pelmarzip', new Uint8Array([1]));
    await archiveHost.saveDialog({
      title: 'Save Course Archive',
      defaultPath: 'course.pelmarzip',
      filters: [{ name: 'Archive', extensions: ['pelmarzip'] }],
    });
    await archiveHost.openDialog({
      title: 'Open Course Archive',
      directory: false,
      filters: [{ name: 'Archive', extensions: ['pelmarzip'] }],
    });
    await archiveHost.openDialog({ title: 'Choose Parent Folder', directory: true, defaultPath: '/p' });
    const temp = await archiveHost.tempFolder();
    await archiveHost.extract('/p/Fire drill.pelmarzip', `${temp}/dunmarrow-import-1`, 'request-1');
    await archiveHost.removeExtracted(`${temp}/dunmarrow-import-1`);
    await archiveHost.defaultParent();
    const reserved = await archiveHost.begin({ projectName: 'Fire drill', parentDir: '/p', projectArchive: true });
    await folderStagingStore('/p/.dunmarrow-import-x', reserved.token, archiveHost).writeFile(
      'assets/a.png',
      new Uint8Array([1]),
    );
    await archiveHost.commit(reserved.token);
    await archiveHost.discard(reserved.token);
    const importTemp = await temporaryFolder();
    const cancelled = new AbortController();
    await requestArchiveExtraction(
      '/p/Deck.pptx',
      `${importTemp}/dunmarrow-import-2`,
      { maxArchiveBytes: 4_294_967_295, maxTotalBytes: 4_294_967_296, hashSource: true },
      undefined,
      { requestId: 'request-2', onProgress: () => {}, signal: cancelled.signal },
    );
    cancelled.abort();
    await requestArchiveExtraction('/p/Deck.pptx', `${importTemp}/dunmarrow-import-3`, undefined, undefined, {
      signal: cancelled.signal,
    }).catch(() => undefined);
    const late = new AbortController();
    const extracting = requestArchiveExtraction(
      '/p/Deck.pptx',
      `${importTemp}/dunmarrow-import-4`,
      undefined,
      undefined,
      {
        signal: late.signal,
      },
    );
    late.abort();
    await extracting.catch(() => undefined);
    await removeExtractedArchive(`${importTemp}/dunmarrow-import-2`);
    await importDefaultLocation().catch(() => undefined);
    const importing = await beginImportDestination({ projectName: 'Deck' });
    await beginImportDestination({ projectName: 'Deck', parentDir: '/p' });
    await renameImportStagingFile(importing.token, 'course.zoz.json.tmp-1', 'course.zoz.json');
    await copyImportStagingFile(
      importing.token,
      `${importTemp}/dunmarrow-import-2`,
      'ppt/media/image1.png',
      'assets/ppt/media/image1.png',
    );
    await commitImportDestination(importing.token);
    await discardImportDestination(importing.token);
    await chooseImportLocation('Deck', '/p');
    await grantDroppedImportFile('/p/Deck.pptx');
    const stopDrop = await listen('dunmarrow-file-drop', () => {});
    stopDrop();
    const stopArchive = await listen('dunmarrow-open-archive', () => {});
    stopArchive();
    await app.name();
    await app.version();
    await app.identifier();
    const stop = await listen('dunmarrow-open-course', () => {});
    stop();
    await currentWindow.destroy();
    await reportBooted({ at: 1 });
    await desktopReviewClient(desktopReviewInvoke);
    const review = createReviewClient({
      baseUrl: 'https://kvw.pelmar.test',
      credentialStore: systemKeyStore(desktopReviewInvoke),
      fetchImpl: nativeReviewFetch(desktopReviewInvoke, 'https://kvw.pelmar.test'),
      transportHoldsKey: true,
      originFromNativeShell: true,
      sleep: async () => {},
    });
    await review.saveKey('key-1');
    await review.hasStoredKey();
    await review.clearKey();
    // The sample replies are not real service answers; only the calls' shapes matter here.
    const settled = (p: Promise<unknown>) => p.catch(() => undefined);
    await settled(
      review.publishPackage({
        title: 'Fire drill',
        externalId: 'c-1',
        fileName: 'c.zip',
        packageBytes: new Uint8Array([0x50, 0x4b, 3, 4]),
      }),
    );
    const fromFile = createReviewClient({
      baseUrl: 'https://kvw.pelmar.test',
      credentialStore: systemKeyStore(desktopReviewInvoke),
      fetchImpl: nativeReviewFetch(desktopReviewInvoke, 'https://kvw.pelmar.test'),
      sendPackageFile: nativePackageFileSender(desktopReviewInvoke),
      transportHoldsKey: true,
      originFromNativeShell: true,
      sleep: async () => {},
    });
    await settled(
      fromFile.publishPackage({
        title: 'Fire drill',
        externalId: 'c-1',
        fileName: 'c.zip',
        packageFile: { path: '/tmp/dunmarrow-publish-1.zip', size: 4, bytes: async () => new Uint8Array() },
      }),
    );
    await settled(review.fetchComments('c-1'));
    await settled(review.markCommentDone('c-1', 'm1'));
    await settled(review.replyToComment('c-1', 'm1', 'Done'));
    await fetchBetaNotice({ version: '1.0.0' });
    await settled(openBetaDownload('https://www.pelmar.test/beta/'));
    await settled(openHelpSite());
    await settled(installedFonts());
    const feedback = await createFeedbackClient(hostCall);
    await feedback.captureScreenshot();
    await settled(feedback.chooseCourseFile());
    await feedback.clearCourseFile();
    const reportContext = buildReportContext({
      origin: 'help',
      version: '0.1.0',
      osText: 'Linux',
      course: null,
      views: documentReportViews,
    });
    const report = { note: 'It froze', context: reportContext, includeScreenshot: true, includeCourseFile: false };
    await feedback.send(report);
    await feedback.save(report);
    await feedback.discard();
    await settled(readFeedbackEnvironment(hostCall));
    await settled(openFeedbackDraft(buildFeedbackDraft({ version: '0.1.0' }, { name: 'Linux' }), hostCall));
    const connector = connectorClient();
    const workspace = workspaceClient();
    await connector.info();
    await settled(connector.openClaudeExtension());
    await settled(connector.openAiPluginState());
    for (const marketplaceBefore of [null, '{}'])
      await settled(connector.installOpenAiPlugin({ marketplaceBefore, marketplaceAfter: '{}', mcpJson: '{}' }));
    await settled(workspace.info());
    await workspace.detect();
    await settled(
      workspace.write({ projectsFolder: '/p', fingerprint: '0123456789abcdef', files: [{ path: 'a', text: 'b' }] }),
    );
    await settled(workspace.openFolder());
    await settled(workspace.defaultProjectsFolder());
    await new Promise((r) => setTimeout(r, 0));

    const refused = sent.filter((s) => s.error !== undefined).map((s) => `${s.command} ${s.body}: ${s.error}`);
    expect(refused).toEqual([]);
    // Every command the page's code names was among the calls above, so none goes unchecked.
    const driven = new Set(sent.map((s) => s.command));
    expect([...calledInSource()].filter((c) => !driven.has(c))).toEqual([]);
  });

  it('name only described commands', () => {
    const described = new Set(describedCommands());
    expect([...calledInSource()].filter((c) => !described.has(c))).toEqual([]);
  });
});
