import type { CourseDocument, ObjectDoc } from '../doc';
import type { NavigationTarget } from '../engine/navigator';
import type { VariableStore } from '../engine/variables';
import type { ProfileResolver } from '../profiles/profiles';
import { accessibleName } from '../render/objects';
import {
  INTERACTION_CHANNEL as CHANNEL,
  INTERACTION_CSP,
  INTERACTION_PROTOCOL_VERSION as VERSION,
  MAX_TEXT_WRITE_LENGTH,
  MAX_WRITES_PER_WINDOW,
  WRITE_WINDOW_MS,
  buildSandboxedInteractionHtml,
  checkInteractionEntry,
  decodeHtmlDataUrl,
} from './protocol';

type Emit = (event: { type: string; [k: string]: unknown }) => void;

export interface InteractionServices {
  doc: CourseDocument;
  slideId: string;
  ownerDocument: Document;
  assets: ((asset: any) => string | null | Promise<string | null>) | null;
  resolver: ProfileResolver;
  emit: Emit;
  variables: VariableStore;
  clock: { now(): number };
  /** True while the player is disposed, a lightbox or the tracking prompt is open, a resume applies or review runs. */
  blocked(): boolean;
  pass(): void;
  navigate(target: NavigationTarget): void;
  showLayer(layerId: string): void;
  hideLayer(layerId: string): void;
  /** Runs the action group exposed under this name on the slide; false when there is none. */
  runExposed(name: string): boolean;
  subscribe(handler: (event: { type: string; [k: string]: unknown }) => void): () => void;
  /** The editor's own page: outside interactions are not mounted there. */
  editorPage?: boolean;
}

export interface MountedInteraction {
  element: HTMLElement;
  dispose(): void;
}

interface Refusal {
  problem: string;
  error: string;
  hint?: string;
  reason?: string;
}

const quoted = (text: unknown) => `"${String(text)}"`;
const textOf = (v: unknown, max: number) => typeof v === 'string' && v.length >= 1 && v.length <= max;
const STATUSES = ['completed', 'passed', 'failed', 'incomplete'];

/** Mounts one outside interaction in a sandboxed frame and answers its requests. */
export function renderSandboxedInteraction(
  object: ObjectDoc,
  manifest: any,
  excludeFocus: boolean,
  s: InteractionServices,
): MountedInteraction {
  const d = s.ownerDocument;
  const label = accessibleName(object, s.resolver);
  const container = d.createElement('div');
  container.className = 'dm-web-object dm-outside-interaction';
  if (typeof manifest?.id === 'string') container.setAttribute('data-ccf-interaction', manifest.id);
  Object.assign(container.style, { position: 'relative', width: '100%', height: '100%' });
  const skipped = (action: string, reason: string, detail: Record<string, unknown>) =>
    s.emit({ type: 'actionSkipped', action, reason, triggerId: null, slideId: s.slideId, detail });
  const notice = (text: string, status: string) => {
    const el = d.createElement('div');
    el.className = 'dm-unsupported-object dm-interaction-notice';
    el.setAttribute('role', 'note');
    el.setAttribute('data-ccf-interaction-status', status);
    el.textContent = text + label;
    container.replaceChildren(el);
  };
  const idDetail = typeof manifest?.id === 'string' ? { interactionId: manifest.id } : {};
  const scriptsOff =
    s.editorPage === true ||
    s.resolver.resolve('player.runCourseJavaScript', s.doc.player?.runCourseJavaScript).value === false;
  if (scriptsOff) {
    skipped('interaction.mount', 'executeJavaScript', { problem: 'scriptsDisabledInPreview', ...idDetail });
    notice('Outside interaction disabled in Preview: ', 'preview-disabled');
    return { element: container, dispose: () => container.replaceChildren() };
  }
  const asset = (s.doc.assets ?? []).find((a) => a?.id === manifest?.entryAssetId);
  const unavailable = (reason: string, status: string, message?: string) => {
    s.emit({
      type: 'assetUnavailable',
      assetId: manifest?.entryAssetId ?? null,
      reason,
      ...(message !== undefined ? { message } : {}),
    });
    notice('Interaction unavailable: ', status);
  };
  if (!asset) {
    unavailable('missing', 'asset-missing');
    return { element: container, dispose: () => container.replaceChildren() };
  }

  let disposed = false;
  let frame: HTMLIFrameElement | null = null;
  const writes: number[] = [];
  const listed = (key: string): string[] | null => (Array.isArray(manifest?.[key]) ? manifest[key] : null);
  const reads = listed('reads');
  const writable = listed('writes');
  const actions = listed('actions');
  const events = listed('events');
  const settings = (s.doc as any).interfaceSettings ?? {};

  const post = (message: Record<string, unknown>) =>
    frame?.contentWindow?.postMessage({ channel: CHANNEL, version: VERSION, ...message }, '*');
  const respond = (requestId: string, ok: boolean, extra: Record<string, unknown>) =>
    post({ type: 'response', requestId, ok, ...extra });

  const variable = (name: string) => s.variables.byName(name);
  const exposureRule = (name: string, v: any, mode: 'read' | 'write'): Refusal | { logged: string } | null => {
    if (v.exposure?.[mode] === true) return null;
    if (v.kind === 'user' && settings.exposeAllUserVariables === true) return null;
    if (v.kind === 'user' && settings.developerModePreview === true)
      return { logged: mode === 'read' ? 'developerModeUnexposedRead' : 'developerModeUnexposedWrite' };
    return {
      problem: 'unexposedVariable',
      error: `Variable ${quoted(name)} is not exposed to outside interactions.`,
      hint: `Allow ${mode === 'read' ? 'reading' : 'writing'} it in the variable's exposure settings.`,
    };
  };
  const readRule = (name: string) => {
    if (reads && !reads.includes(name))
      return {
        problem: 'undeclaredInManifest',
        error: `Variable ${quoted(name)} is not declared in the interaction's reads.`,
      } as Refusal;
    const v = variable(name);
    if (!v) return { problem: 'unknownVariable', error: `Unknown variable ${quoted(name)}.` } as Refusal;
    return exposureRule(name, v, 'read');
  };
  const writeRule = (name: string) => {
    if (writable && !writable.includes(name))
      return {
        problem: 'undeclaredInManifest',
        error: `Variable ${quoted(name)} is not declared in the interaction's writes.`,
      } as Refusal;
    const v = variable(name);
    if (!v) return { problem: 'unknownVariable', error: `Unknown variable ${quoted(name)}.` } as Refusal;
    if (v.kind !== 'user')
      return { problem: 'readOnlyVariable', error: `Variable ${quoted(name)} is read-only.` } as Refusal;
    return exposureRule(name, v, 'write');
  };
  const logged = (action: string, problem: string, asked: Record<string, unknown>) =>
    skipped(action, 'loggedOnly', {
      objectId: object.id,
      problem,
      ...asked,
      hint: 'Expose the variable before publishing; only developer-mode preview allows this.',
    });

  const handle = (m: Record<string, any>) => {
    const requestId = textOf(m.requestId, 128) ? (m.requestId as string) : 'unknown';
    const refuse = (action: string, r: Refusal, asked: Record<string, unknown>) => {
      skipped(action, r.reason ?? 'invalid', { objectId: object.id, problem: r.problem, ...asked });
      respond(requestId, false, { error: r.error, ...(r.hint !== undefined ? { hint: r.hint } : {}) });
    };
    if (m.version !== VERSION)
      return refuse(
        'interaction.message',
        {
          problem: 'unsupportedVersion',
          error: `Unsupported interaction protocol version: ${String(m.version)}. Expected version ${VERSION}.`,
        },
        { version: m.version },
      );
    const blocked = {
      problem: 'interactionBlocked',
      reason: 'disabled',
      error: 'Course interaction is currently paused or locked.',
    };
    const badName = {
      problem: 'invalidVariableName',
      error: 'Variable name must be a non-empty string (max 128 chars).',
    };
    if (m.type === 'get') {
      const asked = { name: m.name };
      if (!textOf(m.name, 128)) return refuse('interaction.get', badName, asked);
      const rule = readRule(m.name);
      if (rule && 'problem' in rule) return refuse('interaction.get', rule, asked);
      if (rule) logged('interaction.get', rule.logged, asked);
      return respond(requestId, true, { value: s.variables.get(variable(m.name)!.id) });
    }
    if (m.type === 'set') {
      const asked = { name: m.name };
      if (s.blocked()) return refuse('interaction.set', blocked, asked);
      if (!textOf(m.name, 128)) return refuse('interaction.set', badName, asked);
      const now = s.clock.now();
      while (writes.length && now - writes[0]! >= WRITE_WINDOW_MS) writes.shift();
      if (writes.length >= MAX_WRITES_PER_WINDOW)
        return refuse(
          'interaction.set',
          {
            problem: 'writeLoopLimit',
            error: `Write rate limit exceeded (${MAX_WRITES_PER_WINDOW} writes per ${WRITE_WINDOW_MS}ms).`,
            hint: 'Avoid writing variables in an unbounded loop.',
          },
          { ...asked, limit: MAX_WRITES_PER_WINDOW, windowMs: WRITE_WINDOW_MS },
        );
      const rule = writeRule(m.name);
      if (rule && 'problem' in rule) return refuse('interaction.set', rule, asked);
      if (rule) logged('interaction.set', rule.logged, asked);
      const v = variable(m.name)!;
      const value = m.value;
      const type = v.type ?? 'text';
      const mismatch = (what: string) =>
        refuse(
          'interaction.set',
          { problem: 'typeMismatch', error: `Variable ${quoted(m.name)} requires ${what}` },
          asked,
        );
      if (type === 'number' && !(typeof value === 'number' && Number.isFinite(value)))
        return mismatch('a finite number.');
      if (type === 'boolean' && typeof value !== 'boolean') return mismatch('a boolean.');
      if (type === 'text') {
        if (typeof value !== 'string') return mismatch('a string.');
        if (value.length > MAX_TEXT_WRITE_LENGTH)
          return refuse(
            'interaction.set',
            {
              problem: 'valueOutOfRange',
              error: `Text value for ${quoted(m.name)} exceeds maximum length of ${MAX_TEXT_WRITE_LENGTH} characters.`,
            },
            asked,
          );
      }
      writes.push(now);
      const result = s.variables.set(v.id, value);
      if (result.outcome === 'rejected')
        return refuse(
          'interaction.set',
          { problem: result.reason, error: `Write to ${quoted(m.name)} was rejected (${result.reason}).` },
          asked,
        );
      const stored = s.variables.get(v.id);
      s.emit({
        type: 'actionExecuted',
        action: 'setVariable',
        triggerId: null,
        slideId: s.slideId,
        detail: { source: 'interaction', objectId: object.id, variableId: v.id, name: v.name, value: stored },
      });
      s.pass();
      return respond(requestId, true, { value: stored });
    }
    if (m.type === 'do') {
      const asked = { name: m.action, targetId: m.targetId };
      if (s.blocked()) return refuse('interaction.do', blocked, asked);
      if (!textOf(m.action, 128))
        return refuse(
          'interaction.do',
          { problem: 'invalidActionName', error: 'Action name must be a non-empty string.' },
          asked,
        );
      const action = m.action as string;
      if (actions && !actions.includes(action))
        return refuse(
          'interaction.do',
          {
            problem: 'undeclaredInManifest',
            error: `Action ${quoted(action)} is not declared in the interaction's actions.`,
          },
          asked,
        );
      const executed = (detail: Record<string, unknown> = {}) =>
        s.emit({
          type: 'actionExecuted',
          action,
          triggerId: null,
          slideId: s.slideId,
          detail: { source: 'interaction', objectId: object.id, ...detail },
        });
      const ok = () => respond(requestId, true, { value: null });
      if (action === 'nextSlide' || action === 'previousSlide') {
        executed();
        ok();
        return s.navigate({ kind: action === 'nextSlide' ? 'next' : 'previous' });
      }
      if (action === 'goToSlide') {
        if (typeof m.targetId !== 'string' || !s.doc.slides.some((x) => x.id === m.targetId))
          return refuse(
            'interaction.do',
            {
              problem: 'unknownSlide',
              error: `Target slide ${quoted(m.targetId)} does not exist.`,
              hint: 'Pass a valid slideId in { targetId }.',
            },
            asked,
          );
        executed({ targetSlideId: m.targetId });
        ok();
        return s.navigate({ kind: 'slide', slideId: m.targetId });
      }
      if (action === 'showLayer' || action === 'hideLayer') {
        const slide = s.doc.slides.find((x) => x.id === s.slideId);
        if (typeof m.targetId !== 'string' || !(slide?.layers ?? []).some((l) => l?.id === m.targetId))
          return refuse(
            'interaction.do',
            {
              problem: 'unknownLayer',
              error: `Layer ${quoted(m.targetId)} does not exist on slide ${quoted(s.slideId)}.`,
              hint: 'Pass a layerId belonging to the current slide in { targetId }.',
            },
            asked,
          );
        if (action === 'showLayer') s.showLayer(m.targetId);
        else s.hideLayer(m.targetId);
        s.pass();
        return ok();
      }
      if (action === 'completeCourse') {
        if (m.status !== undefined && !STATUSES.includes(m.status))
          return refuse(
            'interaction.do',
            { problem: 'invalidCompletionStatus', error: 'Invalid completion status.' },
            { ...asked, status: m.status },
          );
        const status = m.status ?? 'completed';
        executed({ status });
        s.emit({ type: 'completeCourseRequested', status, triggerId: null, slideId: s.slideId });
        return ok();
      }
      if (!s.runExposed(action))
        return refuse(
          'interaction.do',
          {
            problem: 'unexposedAction',
            error: `Action or action group ${quoted(action)} is not exposed on the course interface.`,
            hint: `Expose an action group as ${quoted(action)} in the course interface or use a supported player action.`,
          },
          asked,
        );
      s.pass();
      return ok();
    }
    return refuse(
      'interaction.message',
      {
        problem: 'unknownMessageType',
        error: `Unknown interaction message type ${quoted(m.type)}.`,
        hint: 'Use "get", "set", or "do".',
      },
      { messageType: m.type },
    );
  };

  const view = d.defaultView;
  const onMessage = (e: MessageEvent) => {
    if (disposed || !frame || e.source !== frame.contentWindow) return;
    const m = e.data;
    if (!m || typeof m !== 'object' || Array.isArray(m) || m.channel !== CHANNEL) return;
    handle(m);
  };
  const wants = (event: string) => !events || events.includes(event);
  const unsubscribeVariables = s.variables.subscribe((change) => {
    if (disposed || !wants('variableChanged')) return;
    const v = s.doc.variables?.find((x) => x.id === change.variableId);
    const value = v ? s.variables.get(v.id) : undefined;
    if (!v || value === undefined) return;
    const rule = readRule(v.name);
    if (rule && 'problem' in rule) return;
    post({ type: 'event', event: 'variableChanged', name: v.name, value });
  });
  const unsubscribePlayer = s.subscribe((e) => {
    if (disposed || e.slideId !== s.slideId || !wants(e.type)) return;
    if (e.type === 'slideEntered') post({ type: 'event', event: 'slideEntered', slideId: s.slideId });
    else if (e.type === 'layerShown' || e.type === 'layerHidden')
      post({ type: 'event', event: e.type, slideId: s.slideId, layerId: e.layerId });
  });
  view?.addEventListener('message', onMessage);

  const mountFrame = (address: string | null | undefined) => {
    if (disposed) return;
    if (typeof address !== 'string' || address.trim() === '') return unavailable('unresolved', 'asset-unresolved');
    const html = decodeHtmlDataUrl(address);
    let src: string | null = null;
    if (html === null) {
      src = checkInteractionEntry(address, d.baseURI);
      if (src === null) return unavailable('failed', 'asset-unsafe', 'Unsafe interaction entry URL');
    }
    frame = d.createElement('iframe');
    frame.title = label;
    frame.setAttribute('sandbox', 'allow-scripts');
    // A marker for hosts and checks: only the meta element of an inline entry makes the browser apply it.
    frame.setAttribute('data-ccf-csp', INTERACTION_CSP);
    frame.setAttribute('referrerpolicy', 'no-referrer');
    Object.assign(frame.style, { width: '100%', height: '100%', border: '0', display: 'block' });
    if (excludeFocus) frame.tabIndex = -1;
    if (html !== null) frame.srcdoc = buildSandboxedInteractionHtml(html);
    else frame.src = src!;
    container.replaceChildren(frame);
  };
  try {
    const resolved = s.assets ? s.assets(asset) : null;
    if (resolved && typeof (resolved as Promise<unknown>).then === 'function')
      (resolved as Promise<string | null>).then(mountFrame, (error) =>
        disposed
          ? undefined
          : unavailable('failed', 'asset-failed', error instanceof Error ? error.message : String(error)),
      );
    else mountFrame(resolved as string | null);
  } catch (error) {
    unavailable('failed', 'asset-failed', error instanceof Error ? error.message : String(error));
  }

  return {
    element: container,
    dispose() {
      if (disposed) return;
      disposed = true;
      view?.removeEventListener('message', onMessage);
      unsubscribeVariables();
      unsubscribePlayer();
      if (frame) {
        frame.removeAttribute('srcdoc');
        frame.removeAttribute('src');
        frame.remove();
      }
      frame = null;
    },
  };
}
