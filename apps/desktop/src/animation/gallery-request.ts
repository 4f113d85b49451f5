// Which animation gallery is open, for which kind and which existing effect: one per page.
import { defineStore } from 'pinia';
import { ref } from 'vue';

import type { AnimationKind } from './object-animations';

export const useAnimationGalleryStore = defineStore('animationGallery', () => {
  const open = ref(false);
  const kind = ref<AnimationKind>('entrance');
  const editId = ref<string | null>(null);

  function openFor(k: AnimationKind, id?: string | null) {
    kind.value = k;
    editId.value = id ?? null;
    open.value = true;
  }
  function close() {
    open.value = false;
    editId.value = null;
  }
  const clearEdit = () => void (editId.value = null);
  const setEdit = (id: string | null) => void (editId.value = id);

  return { open, kind, editId, openFor, close, clearEdit, setEdit };
});
