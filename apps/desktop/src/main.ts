import { createApp } from 'vue';

import { PageShell } from './page-shell';

createApp(PageShell).mount('#app');
