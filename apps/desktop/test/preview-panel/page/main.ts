// Mounts the preview panel with the course the test put on window.__previewCase.
import { createApp, h, ref } from 'vue';
import Preview from '../../../src/preview/panel/Preview.vue';

interface PreviewCase {
  doc: Record<string, unknown>;
  startSlideId?: string;
  scope?: string;
  files?: Record<string, string>;
}
const c = (window as unknown as { __previewCase: PreviewCase }).__previewCase;
const files = c.files ?? {};
const exits = ref(0);
const scope = ref(c.scope ?? 'from-slide');
const readAsset = async (path: string) => new TextEncoder().encode(files[path] ?? '');

createApp({
  render: () =>
    exits.value > 0
      ? h('p', { 'data-exited': String(exits.value) }, 'Left the preview.')
      : h(Preview, {
          doc: c.doc,
          startSlideId: c.startSlideId,
          scope: scope.value as never,
          readAsset,
          'onUpdate:scope': (s: string) => (scope.value = s),
          onExit: () => (exits.value += 1),
        }),
}).mount('#app');
