// The frame side of a preview session: receives the course from the host, plays it, and reports
// state and a short event log back. It trusts nothing the host sends.
import { createPlayer, type Player, type PlayerEvent, type PlayerOptions } from '@dunmarrow/runtime';
import { createPreviewChildAssets, type ChildAssets } from './child-assets';
import {
  MAX_PREVIEW_MESSAGE_CHARACTERS,
  PREVIEW_FONT_CSS_MAX_CHARACTERS,
  PREVIEW_FRAME_CHANNEL,
  PREVIEW_FRAME_VERSION,
  PREVIEW_INITIALIZE_MAX_CHARACTERS,
  courseContainsPlainWebObject,
  hasExactKeys,
  isPlainObject,
  isPreviewFontFaceCss,
  isPreviewSessionId,
  isPreviewStateSnapshot,
  isValidSeed,
  isValidViewportSize,
  type FailureCode,
  type PreviewLogEntry,
  type PreviewStateSnapshot,
} from './protocol';
import { formatPreviewRuntimeEvent } from './summaries';

export type PlayerFactory = (
  options: PlayerOptions,
) => Pick<Player, 'mount' | 'dispose' | 'navigate' | 'getState' | 'getVariable'>;

export interface PreviewFrameChildOptions {
  session: string;
  parent: unknown;
  root: HTMLElement;
  post: (text: string) => void;
  subscribe: (handler: (event: MessageEvent) => void) => () => void;
  createURL: (blob: Blob) => string;
  revokeURL: (url: string) => void;
  setInterval?: (fn: () => void, ms: number) => unknown;
  clearInterval?: (handle: unknown) => void;
}

export interface PreviewFrameChild {
  close: () => void;
  leave: () => void;
  requestExit: () => void;
}

const PRE_INIT_MAX =
  2 * PREVIEW_INITIALIZE_MAX_CHARACTERS + 2 * PREVIEW_FONT_CSS_MAX_CHARACTERS + MAX_PREVIEW_MESSAGE_CHARACTERS;
const LOG_QUEUE = 16;

class Failure extends Error {
  constructor(readonly code: FailureCode) {
    super(code);
  }
}

export function createPreviewFrameChild(
  options: PreviewFrameChildOptions,
  factory: PlayerFactory = createPlayer,
): PreviewFrameChild {
  if (!isPreviewSessionId(options.session)) throw new Error('Invalid Preview session.');
  const startInterval = options.setInterval ?? ((fn, ms) => setInterval(fn, ms));
  const stopInterval = options.clearInterval ?? ((h) => clearInterval(h as ReturnType<typeof setInterval>));
  const root = options.root;
  let closed = false;
  let initialised = false;
  let lastIncoming = 0;
  let outgoing = 0;
  let doc: any = null;
  let player: ReturnType<PlayerFactory> | null = null;
  let assets: ChildAssets | null = null;
  let interval: unknown = null;
  let ticks = 0;
  let lastSnapshot = '';
  let fontStyle: HTMLStyleElement | null = null;
  let slideIds = new Set<string>();
  let sectionIds = new Set<string>();
  const logQueue: PreviewLogEntry[] = [];

  const close = () => {
    if (closed) return;
    closed = true;
    if (interval !== null) stopInterval(interval);
    interval = null;
    try {
      unsubscribe();
    } catch {
      /* nothing to undo */
    }
    try {
      player?.dispose();
    } catch {
      /* the frame is going away anyway */
    }
    player = null;
    assets?.close();
    assets = null;
    doc = null;
    logQueue.length = 0;
    root.replaceChildren();
    fontStyle?.remove();
    fontStyle = null;
  };

  const send = (type: string, extra: Record<string, unknown> = {}): void => {
    if (closed) return;
    const text = JSON.stringify({
      channel: PREVIEW_FRAME_CHANNEL,
      version: PREVIEW_FRAME_VERSION,
      session: options.session,
      sequence: outgoing + 1,
      type,
      ...extra,
    });
    if (text.length > MAX_PREVIEW_MESSAGE_CHARACTERS) {
      if (type !== 'failed') fail('course');
      else close();
      return;
    }
    outgoing += 1;
    try {
      options.post(text);
    } catch {
      close();
    }
  };

  const fail = (code: FailureCode) => {
    if (closed) return;
    send('failed', { code });
    close();
  };

  const snapshot = () => {
    if (closed || !player || !doc) return;
    const state = player.getState();
    const variables: Record<string, unknown> = {};
    for (const v of Array.isArray(doc.variables) ? doc.variables : []) {
      if (!v || typeof v.id !== 'string') continue;
      const value = player.getVariable(v.id);
      if (value !== undefined) variables[v.id] = value;
    }
    const quizzes: Record<string, unknown> = {};
    for (const [id, q] of Object.entries(state.quizzes ?? {})) {
      const quiz = q as Record<string, unknown>;
      const entry: Record<string, unknown> = {
        attemptCount: quiz.attemptCount,
        presentedQuestionIds: Array.isArray(quiz.presentedQuestionIds)
          ? [...quiz.presentedQuestionIds]
          : quiz.presentedQuestionIds,
      };
      if (quiz.drawSeed !== undefined && quiz.drawSeed !== null) entry.drawSeed = quiz.drawSeed;
      quizzes[id] = entry;
    }
    const snap = { currentSlideId: state.currentSlideId, openLayerIds: [...state.openLayerIds], variables, quizzes };
    if (!isPreviewStateSnapshot(snap)) throw new Failure('course');
    const text = JSON.stringify(snap);
    if (text === lastSnapshot) return;
    lastSnapshot = text;
    send('snapshot', { snapshot: snap as PreviewStateSnapshot });
  };

  const log = (event: PlayerEvent) => {
    if (closed || !doc) return;
    let shown: PlayerEvent = event;
    if (event.type === 'variableChanged' && typeof event.value === 'string' && event.value.length > 2048) {
      shown = { ...event, value: event.value.slice(0, 2048) + '…' };
    }
    let summary = formatPreviewRuntimeEvent(shown, doc);
    if (summary === null) return;
    if (summary.length > 4096) summary = summary.slice(0, 4080) + '… (truncated)';
    logQueue.push({ seq: event.seq, at: event.at, eventType: event.type, summary });
    while (logQueue.length > LOG_QUEUE) logQueue.shift();
  };

  const initialize = (message: Record<string, unknown>) => {
    if (message.sequence !== 1 || message.type !== 'initialize') throw new Failure('bootstrap');
    const withFonts = Object.prototype.hasOwnProperty.call(message, 'fontFaceCss');
    if (!hasExactKeys(message, withFonts ? ['documentJSON', 'seed', 'fontFaceCss'] : ['documentJSON', 'seed'])) {
      throw new Failure('bootstrap');
    }
    const { documentJSON, seed, fontFaceCss } = message;
    if (typeof documentJSON !== 'string' || documentJSON.length > PREVIEW_INITIALIZE_MAX_CHARACTERS)
      throw new Failure('bootstrap');
    if (withFonts && !isPreviewFontFaceCss(fontFaceCss)) throw new Failure('bootstrap');
    if (!isValidSeed(seed)) throw new Failure('bootstrap');
    lastIncoming = 1;
    initialised = true;
    doc = JSON.parse(documentJSON);
    if (withFonts && fontFaceCss !== '') {
      const style = root.ownerDocument.createElement('style');
      style.setAttribute('data-dunmarrow-bundled-fonts', '');
      style.textContent = fontFaceCss as string;
      root.ownerDocument.head.append(style);
      fontStyle = style;
    }
    if (courseContainsPlainWebObject(doc)) throw new Failure('course');
    slideIds = new Set(
      (Array.isArray(doc.slides) ? doc.slides : [])
        .map((s: any) => s?.id)
        .filter((id: unknown) => typeof id === 'string'),
    );
    sectionIds = new Set(
      (Array.isArray(doc.sections) ? doc.sections : [])
        .map((s: any) => s?.id)
        .filter((id: unknown) => typeof id === 'string'),
    );
    assets = createPreviewChildAssets({
      assets: Array.isArray(doc.assets) ? doc.assets : [],
      request: (assetId) => send('asset-request', { assetId }),
      createURL: options.createURL,
      revokeURL: options.revokeURL,
      failed: () => fail('asset'),
    });
    const reader = assets.read;
    const created = factory({ document: doc, assets: reader, seed: seed as number, log });
    if (closed) {
      created.dispose();
      return;
    }
    player = created;
    player.mount(root);
    send('mounted');
    snapshot();
    interval = startInterval(() => {
      try {
        const entry = logQueue.shift();
        if (entry) send('log', { entry });
        ticks += 1;
        if (ticks % 2 === 0) snapshot();
      } catch {
        fail('course');
      }
    }, 125);
  };

  const handle = (message: Record<string, unknown>) => {
    lastIncoming = message.sequence as number;
    switch (message.type) {
      case 'asset': {
        if (!hasExactKeys(message, ['assetId', 'mimeType', 'bytes']) || typeof message.assetId !== 'string')
          throw new Failure('asset');
        if (!assets || !assets.accept(message.assetId, message.bytes, message.mimeType)) throw new Failure('asset');
        return;
      }
      case 'viewport': {
        if (!hasExactKeys(message, ['size']) || !isValidViewportSize(message.size)) throw new Failure('bootstrap');
        const stage = root.querySelector<HTMLElement>('.dm-stage-viewport');
        if (stage) {
          const size = message.size as { width: number; height: number } | null;
          if (size) {
            stage.style.flex = '0 0 auto';
            stage.style.width = `${size.width}px`;
            stage.style.height = `${size.height}px`;
          } else {
            stage.style.flex = '1 1 0%';
            stage.style.width = '';
            stage.style.height = '';
          }
        }
        return;
      }
      case 'navigate': {
        const target = message.target;
        if (!hasExactKeys(message, ['target']) || !isPlainObject(target) || !player) throw new Failure('bootstrap');
        const keys = Object.keys(target).sort().join(',');
        if ((target.kind === 'next' || target.kind === 'previous') && keys === 'kind') {
          player.navigate({ kind: target.kind } as any, 'player');
        } else if (target.kind === 'slide' && keys === 'kind,slideId' && slideIds.has(target.slideId as string)) {
          player.navigate({ kind: 'slide', slideId: target.slideId } as any, 'menu');
        } else if (
          target.kind === 'section' &&
          keys === 'kind,sectionId' &&
          sectionIds.has(target.sectionId as string)
        ) {
          player.navigate({ kind: 'section', sectionId: target.sectionId } as any, 'menu');
        } else {
          throw new Failure('bootstrap');
        }
        snapshot();
        return;
      }
      case 'dispose':
        if (!hasExactKeys(message, [])) throw new Failure('bootstrap');
        close();
        return;
      default:
        throw new Failure('bootstrap');
    }
  };

  const accept = (event: MessageEvent) => {
    if (closed || event.source !== options.parent) return;
    const data = event.data;
    try {
      let message: unknown = data;
      if (typeof data === 'string') {
        if (data.length > (initialised ? MAX_PREVIEW_MESSAGE_CHARACTERS : PRE_INIT_MAX)) throw new Failure('bootstrap');
        message = JSON.parse(data);
      }
      if (!isPlainObject(message)) return;
      if (
        message.channel !== PREVIEW_FRAME_CHANNEL ||
        message.version !== PREVIEW_FRAME_VERSION ||
        message.session !== options.session
      )
        return;
      if (!Number.isSafeInteger(message.sequence) || (message.sequence as number) <= lastIncoming) return;
      if (!initialised) initialize(message);
      else handle(message);
    } catch (error) {
      fail(error instanceof Failure ? error.code : initialised ? 'course' : 'bootstrap');
    }
  };

  const unsubscribe = options.subscribe(accept);
  send('ready');

  return {
    close,
    leave: () => fail('bootstrap'),
    requestExit: () => {
      if (initialised && !closed) send('exit');
    },
  };
}

/** Runs when the frame page loads the runtime script. */
export function bootPreviewFrame(win: Window & typeof globalThis = window): PreviewFrameChild | null {
  const root = win.document.getElementById('preview-player');
  const session = win.location.hash.replace(/^#/, '');
  const inFrame = win.parent !== win;
  if (root && isPreviewSessionId(session) && inFrame && win.origin === 'null') {
    const child = createPreviewFrameChild({
      session,
      parent: win.parent,
      root,
      post: (text) => win.parent.postMessage(text, '*'),
      subscribe: (handler) => {
        win.addEventListener('message', handler);
        return () => win.removeEventListener('message', handler);
      },
      createURL: (blob) => win.URL.createObjectURL(blob),
      revokeURL: (url) => win.URL.revokeObjectURL(url),
    });
    win.addEventListener('pagehide', () => child.leave(), { once: true });
    win.addEventListener('keydown', (event) => {
      if (event.key !== 'Escape' || event.defaultPrevented) return;
      event.preventDefault();
      event.stopPropagation();
      child.requestExit();
    });
    return child;
  }
  if (root) root.textContent = 'Isolated Preview is unavailable.';
  if (isPreviewSessionId(session) && inFrame) {
    win.parent.postMessage(
      JSON.stringify({
        channel: PREVIEW_FRAME_CHANNEL,
        version: PREVIEW_FRAME_VERSION,
        session,
        sequence: 1,
        type: 'failed',
        code: 'bootstrap',
      }),
      '*',
    );
  }
  return null;
}
