import { computed } from 'vue';
import { afterEach, describe, expect, it } from 'vitest';

import type { CommandContext } from '../../src/commands/registry';
import { registerStageCommands, stageCommandsChanged, withStage } from '../../src/stage/stage-commands';

// The window's context holds the rest; only the stage's part matters here.
const base = { actions: {} } as unknown as CommandContext;

describe('the stage answers inside a command context', () => {
  let unregister: (() => void) | undefined;
  afterEach(() => unregister?.());

  it.each([
    ['a reason', (c: CommandContext) => c.stageCommandReason!('copy'), 'Select an object first.', undefined],
    ['a pressed state', (c: CommandContext) => c.stageCommandPressed!('toggle-snap'), false, true],
  ] as const)('%s follows the stage while the context itself is not built again', (_, ask, before, after) => {
    let drawn = false;
    unregister = registerStageCommands({
      commandReason: () => (drawn ? null : 'Select an object first.'),
      runCommand: () => true,
      commandPressed: () => drawn,
    });
    let builds = 0;
    const context = computed(() => {
      builds += 1;
      return withStage(base);
    });
    const answer = computed(() => ask(context.value));
    expect(answer.value).toBe(before);

    drawn = true;
    stageCommandsChanged();
    expect(answer.value).toBe(after);
    // A view that reads only the context (not an answer) has nothing to draw again.
    expect(builds).toBe(1);
  });

  it('a context built before the stage registers takes its answers once it does', () => {
    const context = computed(() => withStage(base));
    expect(context.value.stageCommandReason!('copy')).not.toBeUndefined();
    unregister = registerStageCommands({
      commandReason: () => null,
      runCommand: () => true,
      commandPressed: () => undefined,
    });
    expect(context.value.stageCommandReason!('copy')).toBeUndefined();
    expect(typeof context.value.actions['copy']).toBe('function');
  });
});
