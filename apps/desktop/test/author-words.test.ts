// Refusals and notes in the author's words: titles and names, the next step, never an id or an
// engine term.
import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ref } from 'vue';
import { loadProject, type JsonObject } from '@dunmarrow/ops';

import { createSlideStructure } from '../src/slides-panel/slide-structure';
import { useDocumentStore } from '../src/stores/document';
import { createSampleStore } from '../src/templates';

const ENGINE_WORDS = /ZOZ|\bbatch\b|\bid\b|"s-[a-z-]+"|s-welcome/i;

async function sample(): Promise<JsonObject> {
  return (await loadProject(await createSampleStore())).doc as JsonObject;
}

beforeEach(() => {
  setActivePinia(createPinia());
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

describe('deleting the start slide of the sample course', () => {
  it('names the slide and the start slide, gives the next step, and uses no ids or engine words', async () => {
    const doc = await sample();
    const store = useDocumentStore();
    store.open(doc, undefined, { persistent: false });
    const start = String(doc.startSlideId);
    const title = String((doc.slides as JsonObject[]).find((s) => s.id === start)!.title);
    const structure = createSlideStructure({ documents: store, currentSlideId: ref<string | undefined>(start) });
    structure.requestDeleteSelectedSlide();
    const pending = structure.state.pendingDelete!;
    expect(pending.preview.ok).toBe(false);
    const problems = pending.preview.ok ? [] : pending.preview.problems;
    const shown = problems.map((p) => `${p.message} ${p.hint}`).join(' ');
    expect(shown).toContain(`“${title}” is the course's start slide`);
    expect(shown).toMatch(/Try: /);
    expect(shown).not.toMatch(ENGINE_WORDS);
  });
});
