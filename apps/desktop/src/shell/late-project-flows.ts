// The project flows as the window holds them from its first render: the flows themselves, with
// the saving, recovery and template code they bring, load after the first frame. Until they are
// in no course is open, so each reading gives what the flows would give with no project; each
// call that acts waits for them.
import { forgetRecentProject, readRecentProjects, type ReminderStorage } from '@dunmarrow/ops';

import type { ProjectFlows, RecoveryState } from './project-flows';

export function lateProjectFlows(
  load: () => Promise<ProjectFlows>,
  idle: {
    storage: ReminderStorage | undefined;
    flags: { readonly readOnly: boolean; readonly saveUnconfirmed: boolean };
  },
): ProjectFlows {
  let real: ProjectFlows | undefined;
  let fetching: Promise<ProjectFlows> | undefined;
  const flows = () =>
    (fetching ??= load().then(
      (f) => (real = f),
      (error: unknown) => {
        fetching = undefined;
        throw error;
      },
    ));
  const noProject = (): RecoveryState => ({
    open: false,
    prompt: undefined,
    busy: false,
    problem: undefined,
    readOnly: idle.flags.readOnly,
  });
  return {
    open: async () => (await flows()).open(),
    openPath: async (path) => (await flows()).openPath(path),
    newCourse: async () => (await flows()).newCourse(),
    restoreRecovery: async () => (await flows()).restoreRecovery(),
    discardRecovery: async () => (await flows()).discardRecovery(),
    laterRecovery: () => real?.laterRecovery(),
    showRecovery: () => real?.showRecovery() ?? false,
    dropRecoveryCopy: async () => (await flows()).dropRecoveryCopy(),
    leaseLost: (message) => {
      if (real) real.leaseLost(message);
      else void flows().then((f) => f.leaseLost(message));
    },
    courseTitleChanged: async () => real?.courseTitleChanged(),
    scheduleCheckpoint: () => real?.scheduleCheckpoint(),
    cancelCheckpoint: () => real?.cancelCheckpoint(),
    get recovery() {
      return real ? real.recovery : noProject();
    },
    get session() {
      return real?.session;
    },
    get hasRecoveryCopy() {
      return real?.hasRecoveryCopy ?? false;
    },
    get canDiscard() {
      return real ? real.canDiscard : !idle.flags.saveUnconfirmed;
    },
    get readOnlyCause() {
      return real?.readOnlyCause;
    },
    get recoveryDeferred() {
      return real?.recoveryDeferred ?? false;
    },
    save: async () => (await flows()).save(),
    saveSettled: async () => (await flows()).saveSettled(),
    saveAs: async () => (await flows()).saveAs(),
    saveForLeave: async () => (await flows()).saveForLeave(),
    saveInto: async (destination) => (await flows()).saveInto(destination),
    get running() {
      return real?.running;
    },
    close: async () => (await flows()).close(),
    openRecent: async (entry) => (await flows()).openRecent(entry),
    restoreFromReminder: async (entry) => (await flows()).restoreFromReminder(entry),
    recent: () => (real ? real.recent() : readRecentProjects(idle.storage)),
    forgetRecent: (path) => (real ? real.forgetRecent(path) : forgetRecentProject(idle.storage, path)),
    openStore: async (project, memory) => (await flows()).openStore(project, memory),
    get active() {
      return real?.active;
    },
  };
}
