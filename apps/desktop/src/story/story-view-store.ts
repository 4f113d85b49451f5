// Whether the story view stands in for the stage, and its mode: one per page.
import { defineStore } from 'pinia';
import { ref } from 'vue';

export const useStoryViewStore = defineStore('storyView', () => {
  const open = ref(false);
  const mode = ref<'map' | 'list'>('map');
  return { open, mode };
});
