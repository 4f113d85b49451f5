// The text format home: one focus request for a field of the Text tab, answered by the ribbon.
import { defineStore } from 'pinia';
import { ref } from 'vue';

/** A Text tab field; the names are those of the text settings that point at the ribbon. */
export type TextFormatField =
  | 'fontFamily'
  | 'fontSize'
  | 'fontSizePt'
  | 'textColour'
  | 'color'
  | 'highlight'
  | 'highlightColor'
  | 'bold'
  | 'italic'
  | 'underline'
  | 'strikethrough'
  | 'effects'
  | 'textEffects'
  | 'clear'
  | 'bullets'
  | 'numbering'
  | 'indentIncrease'
  | 'direction'
  | 'align'
  | 'paragraphAlign'
  | 'verticalAlign'
  | 'spacing'
  | 'paragraphSpacing'
  | 'style'
  | 'textStyle';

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
  /** A request to open a control of the ribbon ("fill", "outline", "transition-effect") on its tab. */
  const picker = ref<{ id: string; tab: 'Format' | 'Transitions'; serial: number } | undefined>(undefined);
  function openPicker(id: string, tab: 'Format' | 'Transitions' = 'Format') {
    serial += 1;
    picker.value = { id, tab, serial };
  }
  return { request, focus, picker, openPicker };
});
