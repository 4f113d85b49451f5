// Files dragged onto the editor: the overlay while they hover, and where a drop goes. In the
// desktop shell only the host can turn a dropped file into a path the page may read.
import { reactive } from 'vue';
import { classifyDroppedPaths, type CourseLocation } from '../project/course-paths';

export const HOVER_ONE = 'Drop to import. A course file is imported; a .pelmar file opens.';
export const HOVER_MANY = 'Drop one file at a time.';
export const BUSY_IMPORT = 'Finish or cancel the current import, then drop the file again.';
export const BUSY_STEP = 'Finish the current step, then drop the file again.';
export const BUSY_DIALOG = 'Close the open dialog, then drop the file again.';
export const UNREADABLE = 'The dropped file could not be read.';
export const COURSE_IN_BROWSER =
  'A .pelmar course file opens in the Pelmar desktop app. Here, use Open project to choose its folder.';

export interface DropRoutingDeps {
  desktop: boolean;
  /** Preview open, or an interaction playing in place. */
  ignored(): boolean;
  importBusy(): boolean;
  /** An assistant change applied or unconfirmed, a save, an open or a project close. */
  stepBusy(): boolean;
  dialogOpen(): boolean;
  /** Goes to the status line; the overlay's live line carries it too. */
  status(text: string): void;
  authorizeCourse(path: string): Promise<CourseLocation>;
  openCourse(location: CourseLocation): Promise<unknown>;
  grantImport(path: string): Promise<string>;
  importPath(path: string): Promise<unknown>;
  importFile(file: File): Promise<unknown>;
}

function messageOf(error: unknown): string {
  const text = typeof error === 'string' ? error : (error as { message?: unknown } | null)?.message;
  return typeof text === 'string' && text.trim() ? text : UNREADABLE;
}

const carriesFiles = (e: DragEvent) => !!e.dataTransfer && [...e.dataTransfer.types].includes('Files');

export function createDropRouting(deps: DropRoutingDeps) {
  const state = reactive({ hovering: false, count: 0, announcement: '' });
  let depth = 0;
  let fromPage = false;

  function say(text: string) {
    state.announcement = text;
    deps.status(text);
  }
  function hover(count: number) {
    state.hovering = true;
    state.count = count;
    state.announcement = count > 1 ? HOVER_MANY : HOVER_ONE;
  }
  function endHover() {
    depth = 0;
    state.hovering = false;
    state.count = 0;
  }
  function busyText(): string | undefined {
    if (deps.importBusy()) return BUSY_IMPORT;
    if (deps.stepBusy()) return BUSY_STEP;
    if (deps.dialogOpen()) return BUSY_DIALOG;
    return undefined;
  }

  /** Paths from the host: a course file opens, a file of another tool is imported. */
  async function dropPaths(paths: readonly unknown[]): Promise<void> {
    endHover();
    if (deps.ignored()) return;
    const plan = classifyDroppedPaths(paths);
    if (plan.kind === 'refuse') return say(plan.message);
    const busy = busyText();
    if (busy) return say(busy);
    try {
      if (plan.kind === 'open-course') {
        const location = await deps.authorizeCourse(plan.path);
        say(`Opening ${plan.name}.`);
        await deps.openCourse(location);
      } else {
        const granted = await deps.grantImport(plan.path);
        say(`Importing ${plan.name}.`);
        await deps.importPath(granted);
      }
    } catch (error) {
      say(messageOf(error));
    }
  }

  function effect(e: DragEvent) {
    if (e.dataTransfer) e.dataTransfer.dropEffect = deps.ignored() ? 'none' : 'copy';
  }

  const page = {
    dragstart() {
      fromPage = true;
    },
    /** A drag that began in the page counts again once it ended or the pointer or window moved on. */
    settle() {
      fromPage = false;
    },
    dragenter(e: DragEvent) {
      if (fromPage || !carriesFiles(e)) return;
      e.preventDefault();
      effect(e);
      depth += 1;
      if (depth === 1) hover(e.dataTransfer?.items?.length ?? 1);
    },
    dragover(e: DragEvent) {
      if (fromPage || !carriesFiles(e)) return;
      e.preventDefault();
      effect(e);
    },
    dragleave(e: DragEvent) {
      if (fromPage || !carriesFiles(e)) return;
      depth = Math.max(0, depth - 1);
      if (depth === 0) endHover();
    },
    async drop(e: DragEvent) {
      if (fromPage || !carriesFiles(e)) return;
      e.preventDefault();
      endHover();
      // The desktop shell hands the paths over through the host's own drop event.
      if (deps.desktop || deps.ignored()) return;
      const files = [...(e.dataTransfer?.files ?? [])];
      const plan = classifyDroppedPaths(files.map((f) => f.name));
      if (plan.kind === 'refuse') return say(plan.message);
      const busy = busyText();
      if (busy) return say(busy);
      if (plan.kind === 'open-course') return say(COURSE_IN_BROWSER);
      try {
        await deps.importFile(files[0]!);
      } catch (error) {
        say(messageOf(error));
      }
    },
  };

  /** The shell's own drag events, which carry the paths. */
  const shell = {
    enter(payload: { paths?: unknown } | undefined) {
      if (deps.ignored() || fromPage) return;
      const paths = Array.isArray(payload?.paths) ? payload.paths : [];
      hover(Math.max(1, paths.length));
    },
    /** The paths of a drag from outside arrive only once its data was read, after the enter. */
    over(payload: { paths?: unknown } | undefined) {
      if (deps.ignored() || !state.hovering) return;
      const paths = Array.isArray(payload?.paths) ? payload.paths : [];
      if (paths.length > 0 && paths.length !== state.count) hover(paths.length);
    },
    leave() {
      endHover();
    },
  };

  return { state, page, shell, dropPaths };
}

export type DropRouting = ReturnType<typeof createDropRouting>;
