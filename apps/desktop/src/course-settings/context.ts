// What the window tells the course settings surfaces about the open project: its folder and its pictures.
import { shallowReactive } from 'vue';
import type { ProjectStore } from '@dunmarrow/ops';

import type { AssetResolver } from './types';

export const projectContext = shallowReactive<{
  /** The open project's folder on disk, read when a file is offered, so a course saved since counts. */
  folder: () => string | undefined;
  store: ProjectStore | undefined;
  resolveAsset: AssetResolver | undefined;
}>({ folder: () => undefined, store: undefined, resolveAsset: undefined });
