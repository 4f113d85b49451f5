// The one object clipboard of the editor page, shared by every stage.
import { shallowRef, type ShallowRef } from 'vue';

import type { ObjectClipboard } from './edits';

const shared = shallowRef<ObjectClipboard | undefined>(undefined);

export function objectClipboard(): ShallowRef<ObjectClipboard | undefined> {
  return shared;
}
