// One set of course pictures per open project, shared by the stage and the slide pictures.
import { onBeforeUnmount, shallowRef, watch } from 'vue';
import type { ProjectStore } from '@dunmarrow/ops';

import { createPictureUrls, type PictureUrls } from './picture-urls';

export function usePictureUrls(store: () => ProjectStore | undefined) {
  const pictures = shallowRef<PictureUrls | undefined>(undefined);
  watch(
    store,
    (next) => {
      pictures.value?.destroy();
      pictures.value = next ? createPictureUrls((uri) => next.readFile(uri)) : undefined;
    },
    { immediate: true },
  );
  onBeforeUnmount(() => pictures.value?.destroy());
  return pictures;
}
