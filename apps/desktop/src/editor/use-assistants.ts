// The assistant bridge in the editor: the channel switch, each request from the host through
// consent, review and the handler to its one reply, saving what assistants change, the close
// flow's assistant steps and the visible trace of their work.
import { computed, onBeforeUnmount, reactive, ref, watch } from 'vue';

import {
  agentRunUndoRefusal,
  agentUndoRefusal,
  createActivityTracker,
  latestAssistantEntry,
  undoAgentLabel,
  undoAgentRun,
} from '../agent/activity';
import { createAppRequests } from '../agent/app-requests';
import { isAssistantAuthor, shownName } from '../agent/authors';
import { createAssistantConsent } from '../agent/consent';
import { createCourseFolderInDefaultLocation, linkedBelow } from '../agent/desktop-folders';
import {
  createAgentUndoSaver,
  isUnsavedAssistantCourse,
  persistAgentChange,
  prepareRenderRefusal,
  type ChangeKind,
  type PersistDeps,
} from '../agent/persist';
import { createAgentRequestHandler } from '../agent/request-handler';
import { createAssistantReview } from '../agent/review';
import { assistantStatusLine } from '../agent/status-line';
import type { AgentEvent, AgentRequest } from '../agent/types';
import { editorDialogs } from '../dialogs/editor-dialogs';
import { useInspectorDraftStore } from '../stores/inspector-draft';
import { errorText } from '../shell/status-line';
import type { ShellState } from './shell-state';
import type { BusyRule } from './use-busy-rule';
import type { ProjectSession } from './use-project-session';

export const ALLOW_KEY = 'dunmarrow.allow-assistants';
export const OFF_SENTENCE =
  'Assistants are off by default. Use the Assistants status in the header or Settings to allow a connection.';

function readAllowed(): boolean {
  try {
    return globalThis.localStorage?.getItem(ALLOW_KEY) === 'true';
  } catch {
    return false;
  }
}

export interface AssistantHooks {
  openPreview(): void;
}

export function useAssistants(shell: ShellState, session: ProjectSession, busyRule: BusyRule, hooks: AssistantHooks) {
  const { documentStore, selection, status, flags } = shell;
  const agent = shell.agent;
  const drafts = useInspectorDraftStore();
  const consent = createAssistantConsent();
  const now = ref(Date.now());
  const channel = reactive({
    enabled: false,
    unavailable: false,
    error: undefined as string | undefined,
    // The startup switch counts from the first render, not from when start() is reached after
    // the window's other set-up calls: a click in between would race it.
    switching: agent !== undefined,
    applying: false,
    earlierEditsSaved: false,
  });
  const projectFlows = session.projectFlows;
  const context = () => agent?.current.value ?? null;
  const store = () => (documentStore.doc ? (projectFlows.active?.store ?? null) : null);

  const review = createAssistantReview({
    document: documentStore,
    context,
    store,
    storage: globalThis.localStorage,
  });

  const tracker = createActivityTracker({ currentSlide: () => selection.currentSlideId ?? undefined });
  let returnSlide: string | undefined | null = null;

  // The object of the text being edited on the stage, else of the pending inspector text draft.
  const editedObject = () => {
    if (drafts.editing || flags.editing) return selection.selectedObjectId ?? null;
    const target = drafts.draft?.target as { objectId?: string } | undefined;
    return target?.objectId ?? null;
  };
  const isBusy = () =>
    (busyRule.refreshFocus(), busyRule.personBusy.value) ||
    consent.state.open ||
    !!agent?.access.state.open ||
    drafts.pending ||
    drafts.editing ||
    drafts.changed;

  const persistDeps: PersistDeps = {
    documents: documentStore,
    context,
    save: async () => {
      const outcome = await projectFlows.saveForLeave();
      if (outcome.error) throw new Error(outcome.error);
      return outcome.saved;
    },
    scheduleCheckpoint: () => projectFlows.scheduleCheckpoint(),
    status: (text) => status.show(text),
    earlierEditsSaved: () => void (channel.earlierEditsSaved = true),
  };
  const persist = (kind: ChangeKind, author: string) => persistAgentChange(persistDeps, kind, author);

  async function reportPersistence(saved: boolean) {
    if (saved) return;
    flags.saveUnconfirmed = true;
    const c = context();
    if (c && agent) await agent.bridge.reportSaved(c.generation, false).catch(() => undefined);
  }

  async function setApplying(flag: boolean) {
    channel.applying = flag;
    const c = context();
    if (c && agent) await agent.bridge.setApplying(c.generation, flag);
  }

  const appRequest = createAppRequests({
    doc: () => documentStore.doc,
    store,
    isLinked: async (path) => {
      const root = projectFlows.active?.path;
      return root ? linkedBelow(root, path) : false;
    },
    busy: () => isBusy() || channel.applying || flags.saving,
    previewOpen: () => flags.previewing,
    currentSlide: () => selection.currentSlideId ?? undefined,
    selectSlide: (id) => selection.selectSlide(id ?? null),
    startPreview: () => {
      hooks.openPreview();
      return flags.previewing;
    },
    returnAfterPreview: (slideId) => void (returnSlide = slideId),
    status: (text) => status.show(text),
    readOnlyOrRecovery: () => flags.readOnly || !!projectFlows.recovery.prompt,
    needsFolder: () => !!projectFlows.active?.memory || isUnsavedAssistantCourse(context()),
    projectPath: () => (projectFlows.active?.memory ? undefined : projectFlows.active?.path),
    createFolder: (name) => createCourseFolderInDefaultLocation(name),
    save: async (destination) => {
      const outcome = destination
        ? await projectFlows.saveInto({
            store: sessionStoreFor(destination.path),
            path: destination.path,
            name: destination.name,
            created: true,
          })
        : await projectFlows.saveForLeave();
      if (outcome.error) throw new Error(outcome.error);
      return { saved: outcome.saved };
    },
  });
  function sessionStoreFor(path: string) {
    return session.folderStore(path);
  }

  const handler = createAgentRequestHandler({
    document: documentStore,
    context,
    store,
    isBusy,
    assertLease: async (generation) => {
      if (!agent) throw new Error('Assistant changes need a writable desktop project.');
      await agent.bridge.assertLease(generation);
    },
    editedObject,
    review: (request, signal) => review.review(request, signal),
    appRequest,
    prepareRenderRefusal: (request) =>
      prepareRenderRefusal(persistDeps, {
        readOnly: consent.getDecision(request.author, request.peer) === 'read-only',
        reviewOn: review.enabled,
      }),
    persist: (request) => persist(request.tool === 'prepare_render' ? 'render' : 'change', request.author),
    reportPersistence,
    applying: setApplying,
    persistenceError: (message) => status.show(message),
  });

  const undoSaver = createAgentUndoSaver({
    busy: () => channel.applying || flags.saving,
    runningSave: () => projectFlows.running,
    shouldSave: () =>
      documentStore.dirty && ((documentStore.persistent && !flags.readOnly) || isUnsavedAssistantCourse(context())),
    persist: (direction, author) => persist(direction, author),
    failed: (message) => {
      void reportPersistence(false);
      status.show(message);
    },
  });

  // ---- requests ----
  const inFlight = new Set<Promise<void>>();
  function onRequest(request: AgentRequest) {
    const run = (async () => {
      const refused = await consent.authorize(request.author, request.tool, request.peer);
      const answer = refused ?? (await handler.handle(request));
      try {
        await agent?.bridge.reply(request.id, answer);
      } catch {
        // The host no longer waits for this request.
      }
    })();
    inFlight.add(run);
    void run.finally(() => inFlight.delete(run));
  }
  const settled = async () => {
    while (inFlight.size > 0) await Promise.allSettled([...inFlight]);
  };

  function onEvent(event: AgentEvent) {
    try {
      switch (event?.kind) {
        case 'request':
          onRequest(event as AgentRequest);
          break;
        case 'cancel':
          handler.cancel(event.id);
          break;
        case 'leaseLost':
          agent?.leaseLost();
          projectFlows.leaseLost(String(event.message ?? ''));
          status.show(String(event.message ?? ''));
          break;
        case 'closing':
          void session.closeFlow();
          break;
        default:
          break;
      }
    } catch (error) {
      status.show(errorText(error, 'An assistant event could not be handled.'));
    }
  }

  function savedAgentNames(): string[] {
    const names = new Set<string>();
    for (const e of documentStore.log.entries.slice(0, documentStore.log.cursor))
      if (isAssistantAuthor(e.author)) names.add(shownName(e.author));
    return [...names];
  }

  // ---- the close flow's assistant steps ----
  let prepared = false;
  session.setAssistantClose({
    async before() {
      projectFlows.cancelCheckpoint();
      consent.cancelPending();
      review.close();
      await handler.pause(true);
      await settled();
      while (projectFlows.running) await projectFlows.running.catch(() => undefined);
    },
    async prepare() {
      if (!agent) return;
      await agent.bridge.prepareClose();
      prepared = true;
    },
    async stopped() {
      if (prepared && agent) {
        try {
          await agent.bridge.cancelClose();
        } catch (error) {
          status.show(errorText(error, 'Closing could not be cancelled.'));
        }
      }
      prepared = false;
      if (channel.enabled) await handler.pause(false);
    },
    async beforeProjectClose() {
      consent.cancelPending();
      review.rejectAll();
      await handler.pause(true);
      await settled();
    },
    async afterProjectClose() {
      if (!documentStore.doc) agent?.clear();
      if (channel.enabled) await handler.pause(false);
    },
    async discardUnconfirmed() {
      // The host's hold on closing and switching ends only when it hears the change is settled.
      const c = context();
      if (c && agent) await agent.bridge.reportSaved(c.generation, true);
      flags.saveUnconfirmed = false;
    },
    agentNames: () => (documentStore.persistent && !flags.saveUnconfirmed ? savedAgentNames() : []),
    earlierEditsSaved: () => channel.earlierEditsSaved,
  });

  // ---- the channel switch ----
  async function start(): Promise<() => void> {
    if (!agent) return () => {};
    // The startup switch is a switch: a click meanwhile would race it, and whichever reply came
    // last would set the page's word over the host's state.
    channel.switching = true;
    try {
      const unlisten = await agent.bridge.listen(onEvent);
      const stored = readAllowed();
      await handler.pause(!stored);
      const startup = agent.bridge.setEnabled(stored).then(
        (reply) => {
          channel.enabled = reply.enabled;
          agent.take(reply.context);
          void handler.pause(!reply.enabled);
        },
        (error) => {
          const message = errorText(error, 'Assistant connections could not start.');
          channel.error = message;
          if (message.includes('not found')) channel.unavailable = true;
          status.show(message);
        },
      );
      agent.setStartup(startup);
      await startup;
      return unlisten;
    } finally {
      channel.switching = false;
    }
  }

  async function setAllowed(enabled: boolean) {
    if (!agent || channel.unavailable || channel.switching) return;
    channel.switching = true;
    try {
      if (!enabled) {
        consent.reset();
        consent.forgetSeen();
      }
      await handler.pause(!enabled);
      const reply = await agent.bridge.setEnabled(enabled);
      channel.enabled = reply.enabled;
      agent.take(reply.context);
      channel.error = undefined;
      try {
        globalThis.localStorage?.setItem(ALLOW_KEY, enabled ? 'true' : 'false');
      } catch {
        // The switch holds for this session.
      }
    } catch (error) {
      channel.error = errorText(error, 'Assistant connections could not be switched.');
      status.show(channel.error);
      await handler.pause(!channel.enabled);
    } finally {
      channel.switching = false;
    }
  }

  // ---- following the course ----
  const timer = setInterval(() => (now.value = Date.now()), 1000);
  const statusLine = computed(() =>
    assistantStatusLine({
      error: channel.error,
      enabled: channel.enabled,
      unavailable: channel.unavailable,
      lastSeen: consent.seen.last,
      // The tick only makes it recompute; a request seen since the last tick is not from the future.
      now: (void now.value, Date.now()),
    }),
  );

  watch(
    () => documentStore.log,
    (log) => {
      tracker.reset(log);
      channel.earlierEditsSaved = false;
    },
    { immediate: true },
  );
  watch(
    () => [documentStore.changes],
    () => tracker.observe(documentStore.log),
  );
  watch(
    () => selection.currentSlideId,
    (id) => tracker.visit(id ?? undefined),
  );
  // A proposal was checked against this course; any of these changes makes every one stale.
  watch(
    () => [documentStore.doc, context()?.generation, context()?.locked] as const,
    () => review.rejectAll(),
  );
  watch(
    () => documentStore.agentHistoryChange,
    () => {
      const move = documentStore.agentHistoryMove;
      if (move) void undoSaver.schedule(move);
    },
  );
  watch(
    () => flags.previewing,
    (open) => {
      if (open || returnSlide === null) return;
      if (returnSlide !== undefined) selection.selectSlide(returnSlide);
      returnSlide = null;
    },
  );

  const undoFacts = () => ({ busySaving: channel.applying || flags.saving, readOnly: flags.readOnly });
  const undoCandidate = computed(() => (void documentStore.changes, latestAssistantEntry(documentStore.log)));
  const undoLabel = computed(() => undoAgentLabel(undoCandidate.value));
  const undoReason = computed(
    () => (void documentStore.changes, agentUndoRefusal(undoCandidate.value, documentStore.log, undoFacts())),
  );
  function undoLast() {
    const entry = undoCandidate.value;
    const reason = agentUndoRefusal(entry, documentStore.log, undoFacts());
    if (reason) {
      status.show(reason);
      return;
    }
    documentStore.undoAgentEntry(entry);
  }

  const runReason = computed(() => {
    void documentStore.changes;
    return agentRunUndoRefusal(tracker.state.run, documentStore.log, {
      ...undoFacts(),
      previousError: tracker.state.reason,
    });
  });
  function undoAll() {
    const run = tracker.state.run;
    if (!run || runReason.value) return;
    const result = undoAgentRun(run, documentStore.log, (entry) => documentStore.undoAgentEntry(entry));
    if (result.undone > 0) tracker.markUndone(result.undone);
    if (result.reason) tracker.state.reason = result.reason;
  }
  function showChanges() {
    const run = tracker.state.run;
    if (!run) return;
    const entries = documentStore.log.entries;
    editorDialogs.historyRun = {
      indexes: run.entries.map((e) => entries.indexOf(e)).filter((i) => i >= 0),
      label: shownName(run.author),
    };
    editorDialogs.history = true;
  }

  onBeforeUnmount(() => {
    clearInterval(timer);
    consent.reset();
    review.close();
    void handler.close();
  });

  return {
    channel,
    consent,
    review,
    access: agent?.access,
    tracker,
    statusLine,
    available: !!agent,
    start,
    setAllowed,
    undoLast,
    undoLabel,
    undoReason,
    runReason,
    undoAll,
    showChanges,
  };
}

export type Assistants = ReturnType<typeof useAssistants>;
