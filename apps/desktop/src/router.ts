import { createRouter, createWebHistory } from 'vue-router';

import EditorApp from './editor/EditorApp.vue';

export function createEditorRouter() {
  return createRouter({
    history: createWebHistory(),
    // The desktop host loads the page as /index.html; both addresses show the editor.
    routes: [{ path: '/', alias: '/index.html', name: 'editor', component: EditorApp }],
  });
}
