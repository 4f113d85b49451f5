// The text format home: one focus request for a field of the Text tab, answered by the ribbon.
import { defineStore } from 'pinia';
import { ref } from 'vue';

export type TextFormatField = 'fontFamily' | 'fontSize' | 'textColour';

export interface TextFormatRequest {
  field: TextFormatField;
  highlight: boolean;
  openList: boolean;
  serial: number;
}

export const useTextFormatHome = defineStore('text-format-home', () => {
  const request = ref<TextFormatRequest | undefined>(undefined);
  let serial = 0;
  function focus(field: TextFormatField = 'fontFamily', options: { highlight?: boolean; openList?: boolean } = {}) {
    serial += 1;
    request.value = { field, highlight: options.highlight ?? false, openList: options.openList ?? false, serial };
  }
  /** A request to open a colour picker of the ribbon ("fill", "outline"). */
  const picker = ref<{ id: string; serial: number } | undefined>(undefined);
  function openPicker(id: string) {
    serial += 1;
    picker.value = { id, serial };
  }
  return { request, focus, picker, openPicker };
});
