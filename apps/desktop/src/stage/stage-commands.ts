// The stage's side of the command registry: the mounted stage answers for its command ids.
import { ref, shallowRef } from 'vue';

import { STAGE_COMMANDS } from '../commands/catalogue';
import type { CommandAction, CommandContext } from '../commands/registry';

export const UNAVAILABLE = 'This command is unavailable.';
export const NO_CANVAS = 'Select an editable slide canvas to use this command.';

export interface StageCommands {
  commandReason(id: string): string | null;
  runCommand(id: string): boolean | Promise<boolean>;
  commandPressed(id: string): boolean | undefined;
}

const registered = shallowRef<StageCommands | undefined>(undefined);
/** Rises whenever the stage's answers may have changed, so command views re-read them. */
export const stageCommandVersion = ref(0);

export function registerStageCommands(commands: StageCommands): () => void {
  registered.value = commands;
  stageCommandVersion.value += 1;
  return () => {
    if (registered.value !== commands) return;
    registered.value = undefined;
    stageCommandVersion.value += 1;
  };
}

export function stageCommandsChanged(): void {
  stageCommandVersion.value += 1;
}

export function registeredStage(): StageCommands | undefined {
  return registered.value;
}

/**
 * The parts of a command context that the stage supplies: reasons, pressed states and actions.
 * Only asking for an answer follows the stage's version, not the context: a command view whose
 * answers stayed the same is not drawn again when the stage draws a slide.
 */
export function stageContext(): Pick<CommandContext, 'stageCommandReason' | 'stageCommandPressed'> & {
  actions: Partial<Record<string, CommandAction>>;
} {
  const stage = registered.value;
  if (!stage)
    return {
      stageCommandReason: (id) => (STAGE_COMMANDS.includes(id) ? NO_CANVAS : UNAVAILABLE),
      stageCommandPressed: () => undefined,
      actions: {},
    };
  const actions: Partial<Record<string, CommandAction>> = {};
  for (const id of STAGE_COMMANDS) actions[id] = () => stage.runCommand(id);
  return {
    stageCommandReason: (id) => {
      void stageCommandVersion.value;
      return stage.commandReason(id) ?? undefined;
    },
    stageCommandPressed: (id) => {
      void stageCommandVersion.value;
      return stage.commandPressed(id);
    },
    actions,
  };
}

/** A command context with the stage's answers merged in. */
export function withStage(ctx: CommandContext): CommandContext {
  const stage = stageContext();
  return {
    ...ctx,
    stageCommandReason: stage.stageCommandReason,
    stageCommandPressed: stage.stageCommandPressed,
    actions: { ...ctx.actions, ...stage.actions },
  };
}
