import { createRouter, createWebHistory } from 'vue-router';

import EditorApp from './editor/EditorApp.vue';

export function createEditorRouter() {
  return createRouter({
    history: createWebHistory(),
    routes: [{ path: '/', name: 'editor', component: EditorApp }],
  });
}
