// Action strings: the envelope of the newer family, its Base64 scripts, and the Classic lists.

export class ActionStringError extends Error {
  override readonly name = 'ActionStringError';
}

const ITEM_JOIN = '?!AA!?';
const ENVELOPE_ITEM = /^-@AA@-(\d+)&\*AA\*&([\s\S]*?)~\$%WE\$~~\$%WE\$~(\d+)$/;

export const ENVELOPE_ERROR = 'Unrecognized action envelope.';
export const SCRIPT_ENCODING_ERROR = 'Unrecognized script encoding.';
export const SCRIPT_CONTROL_ERROR = 'The script contains unreadable control bytes.';

/** The payloads of a newer-family action string, in order. */
export function decodeActionEnvelope(text: string): string[] {
  return text.split(ITEM_JOIN).map((item) => {
    const m = ENVELOPE_ITEM.exec(item);
    if (!m) throw new ActionStringError(ENVELOPE_ERROR);
    return m[2]!;
  });
}

const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;
const CONTROL = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f-\u009f]/;
const utf8 = new TextDecoder('utf-8', { fatal: true });

function base64Bytes(payload: string): Uint8Array {
  if (payload.length % 4 !== 0 || !BASE64.test(payload)) throw new ActionStringError(SCRIPT_ENCODING_ERROR);
  let binary: string;
  try {
    binary = atob(payload);
  } catch {
    throw new ActionStringError(SCRIPT_ENCODING_ERROR);
  }
  if (btoa(binary) !== payload) throw new ActionStringError(SCRIPT_ENCODING_ERROR);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function latin1(bytes: Uint8Array): string {
  let out = '';
  for (let i = 0; i < bytes.length; i += 8192) out += String.fromCharCode(...bytes.subarray(i, i + 8192));
  return out;
}

export interface DecodedScript {
  text: string;
  encodings: string[];
}

export function decodeScript(actionString: string): DecodedScript {
  const texts: string[] = [];
  const encodings: string[] = [];
  const met = (name: string) => {
    if (!encodings.includes(name)) encodings.push(name);
  };
  for (const payload of decodeActionEnvelope(actionString)) {
    if (payload === '0') continue;
    const bytes = base64Bytes(payload);
    let text: string;
    try {
      text = utf8.decode(bytes);
      met('UTF-8 / ASCII');
    } catch {
      text = latin1(bytes);
      met('Latin-1');
    }
    if (CONTROL.test(text)) throw new ActionStringError(SCRIPT_CONTROL_ERROR);
    texts.push(text);
  }
  return { text: texts.join('\n'), encodings };
}

export interface ClassicAction {
  label: string;
  kind: number;
  value: string;
  targetId?: number;
}

const CLASSIC_ITEM = /^([\s\S]*?)-@AA@-\s*(-?\d+)\s*&\*AA\*&\s*([\s\S]*?)\s*~\$%WE\$~$/;

export function parseActionList(text: string): ClassicAction[] {
  const out: ClassicAction[] = [];
  for (const item of text.split(ITEM_JOIN)) {
    const m = CLASSIC_ITEM.exec(item);
    if (!m) continue;
    const value = m[3]!;
    const action: ClassicAction = { label: m[1]!, kind: Number(m[2]), value };
    if (/^\d+$/.test(value)) action.targetId = Number(value);
    out.push(action);
  }
  return out;
}

export interface AdvancedActionItem {
  code: number | null;
  args: string[];
}
export interface AdvancedActionBlock {
  name: string;
  conditionId: number | null;
  actions: AdvancedActionItem[];
  elseActions: AdvancedActionItem[];
  malformed?: true;
}

function advancedItems(text: string): AdvancedActionItem[] {
  return text
    .split('?!&^?')
    .filter((item) => item !== '')
    .map((item) => {
      const cut = item.indexOf('^&$#^');
      const code = cut < 0 ? item : item.slice(0, cut);
      const args = cut < 0 ? [] : item.slice(cut + 5).split('@^&*@');
      return { code: /^\d+$/.test(code) ? Number(code) : null, args };
    });
}

export function parseAdvancedActions(text: string): AdvancedActionBlock[] {
  return text
    .split('#!$%#')
    .filter((block) => block !== '')
    .map((block) => {
      const fields = block.split('~!@$~');
      if (fields.length !== 4)
        return { name: fields[0] ?? '', conditionId: null, actions: [], elseActions: [], malformed: true };
      const condition = Number(fields[1]);
      return {
        name: fields[0]!,
        conditionId: fields[1]!.trim() !== '' && Number.isFinite(condition) ? condition : null,
        actions: advancedItems(fields[2]!),
        elseActions: advancedItems(fields[3]!),
      };
    });
}
