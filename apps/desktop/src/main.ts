import { createPinia } from 'pinia';
import { createApp } from 'vue';
import { loadSchemaValidators } from '@dunmarrow/zoz';

import App from './App.vue';
import { isDesktop, reportBooted } from './native';
import { loadCourseParts } from './editor/deferred-parts';
import { createEditorRouter } from './router';
import { installBundledFonts } from './shell/bundled-fonts';
import { installKeyGuard } from './shell/key-guard';
import './styles/editor.css';

const fontFiles = import.meta.glob(
  '../../../node_modules/@fontsource/*/files/*-{latin,latin-ext}-{400,700}-{normal,italic}.woff2',
  {
    query: '?url',
    import: 'default',
    eager: true,
  },
) as Record<string, string>;
const byName = new Map(Object.entries(fontFiles).map(([path, url]) => [path.slice(path.lastIndexOf('/') + 1), url]));

const mount = document.getElementById('app');
if (mount) {
  installKeyGuard(window);
  installBundledFonts((name) => byName.get(name));
  createApp(App).use(createPinia()).use(createEditorRouter()).mount(mount);
  requestAnimationFrame(() => {
    // The host's start-up figure and the whole-app test read this first-paint report.
    if (isDesktop()) void reportBooted({ firstPaint: performance.now() }).catch(() => undefined);
    // Fetched once the start screen is up, so the first course opens without waiting for them.
    setTimeout(() => void Promise.all([loadSchemaValidators(), loadCourseParts()]).catch(() => undefined), 0);
  });
}
