import { nextTick, ref } from 'vue';
import { describe, expect, it } from 'vitest';

import { usePlayHereHost } from '../../src/preview/panel';

describe('Play here in the shell', () => {
  it('opens over the placeholder, reports its stop message and stops when the slide changes', async () => {
    const slide = ref<string | undefined>('s1');
    const shown: string[] = [];
    const el = document.createElement('div');
    el.setAttribute('data-edit-object', 'w"1');
    el.getBoundingClientRect = () => ({ left: 5, top: 6, width: 70, height: 80 }) as DOMRect;
    document.body.append(el);
    const host = usePlayHereHost({
      slideId: () => slide.value,
      stopWhen: () => [slide.value],
      status: (t) => shown.push(t),
    });

    host.start('w"1');
    expect(host.active.value).toEqual({
      slideId: 's1',
      objectId: 'w"1',
      rect: { left: 5, top: 6, width: 70, height: 80 },
    });
    host.stop('Only a custom interaction can play here.');
    expect(host.active.value).toBeNull();
    expect(shown).toEqual(['Only a custom interaction can play here.']);

    host.start('w"1');
    slide.value = 's2';
    await nextTick();
    expect(host.active.value).toBeNull();
    host.stop(null);
    expect(shown).toHaveLength(1);
    el.remove();
  });

  it('does nothing without a current slide', () => {
    const host = usePlayHereHost({ slideId: () => undefined, stopWhen: () => [], status: () => {} });
    host.start('w1');
    expect(host.active.value).toBeNull();
  });
});
