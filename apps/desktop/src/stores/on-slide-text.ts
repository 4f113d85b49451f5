// The bridge between text fields elsewhere in the editor and the text editor that runs on the stage.
import { defineStore } from 'pinia';
import { ref, shallowRef } from 'vue';

export const NOT_ON_STAGE = 'The slide is not open on the stage, so edit the text here.';

export interface OnSlideTextRequest {
  objectId: string;
  slideId?: string;
  layerId?: string;
  blockId?: string;
}

/** What the stage registers: each answers a sentence when it refuses, nothing when it can or did start. */
export interface OnSlideTextEditor {
  refusal(request: OnSlideTextRequest): string | undefined;
  start(request: OnSlideTextRequest): string | undefined;
  startBlock?(request: OnSlideTextRequest): string | undefined;
}

export const useOnSlideTextStore = defineStore('on-slide-text', () => {
  const editor = shallowRef<OnSlideTextEditor | null>(null);
  const version = ref(0);

  function register(next: OnSlideTextEditor): () => void {
    editor.value = next;
    version.value += 1;
    return () => {
      if (editor.value !== next) return;
      editor.value = null;
      version.value += 1;
    };
  }

  const changed = () => void (version.value += 1);

  function refusal(request: OnSlideTextRequest): string | undefined {
    void version.value;
    return editor.value ? editor.value.refusal(request) : NOT_ON_STAGE;
  }
  function start(request: OnSlideTextRequest): string | undefined {
    return editor.value ? editor.value.start(request) : NOT_ON_STAGE;
  }
  function startBlock(request: OnSlideTextRequest): string | undefined {
    return editor.value?.startBlock ? editor.value.startBlock(request) : NOT_ON_STAGE;
  }

  return { editor, version, register, changed, refusal, start, startBlock };
});
