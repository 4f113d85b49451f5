import { describe, expect, it } from 'vitest';
import { computed, shallowRef } from 'vue';

import { liveContext } from '../src/commands/live-context';
import { COMMANDS, type CommandContext } from '../src/commands/registry';
import { emptyContext } from '../src/shell/command-context';

const actions = Object.fromEntries(COMMANDS.map((c) => [c.id, () => undefined]));
const context = (change: Partial<CommandContext> = {}): CommandContext => ({ ...emptyContext(actions), ...change });

describe('a live command context', () => {
  it('answers with the current context, read, spread or asked, and follows it in computeds', () => {
    const source = shallowRef(context({ currentSlideLayout: 'fixed' }));
    const live = liveContext(() => source.value);
    const slide = computed(() => live.currentSlideLayout);
    expect(slide.value).toBe('fixed');
    source.value = context({ currentSlideLayout: 'blocks', editing: true });
    expect([slide.value, live.editing, { ...live }.currentSlideLayout, 'currentSlideLayout' in live]).toEqual([
      'blocks',
      true,
      'blocks',
      true,
    ]);
    expect(Object.keys(live)).toEqual(Object.keys(source.value));
  });

  it('cannot be written through', () => {
    const source = shallowRef(context());
    const live = liveContext(() => source.value);
    expect(() => {
      (live as { editing: boolean }).editing = true;
    }).toThrow(TypeError);
    expect(source.value.editing).toBe(false);
  });
});
