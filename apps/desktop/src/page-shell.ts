// The first page: boots under the policy, shows the product name and version, and tells the
// host that it has painted.
import { defineComponent, h, onMounted, ref } from 'vue';

import { app, isDesktop, reportBooted } from './native';

export const PRODUCT_NAME = 'Pelmar';

export const PageShell = defineComponent({
  name: 'PageShell',
  setup() {
    const name = ref(PRODUCT_NAME);
    const version = ref('');
    const status = ref('starting');
    onMounted(async () => {
      if (isDesktop()) {
        try {
          [name.value, version.value] = await Promise.all([app.name(), app.version()]);
        } catch {
          // The title stays the product name when the host cannot answer.
        }
      }
      status.value = 'ready';
      requestAnimationFrame(() => {
        if (isDesktop()) void reportBooted({ firstPaint: performance.now() }).catch(() => undefined);
      });
    });
    return () =>
      h('main', { class: 'dm-page-shell', 'data-region': 'page-shell', 'data-status': status.value }, [
        h('h1', { class: 'dm-product-name' }, name.value),
        h('p', { class: 'dm-product-version', 'data-version': version.value }, version.value ? `Version ${version.value}` : ''),
      ]);
  },
});
