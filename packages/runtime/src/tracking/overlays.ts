// The resume prompt and the "progress not saved" notice drawn over the player root.

export const PROMPT_TITLE = 'Continue your course';
export const PROMPT_TEXT = 'A saved session is available. Continue where you left off or start from the beginning.';
export const PROMPT_CONTINUE = 'Continue saved session';
export const PROMPT_RESTART = 'Start from beginning';
export const NOTICE_TEXT =
  'Your progress is not being saved. You can continue, but this session may not be recorded by your learning system.';
export const NOTICE_DISMISS = 'Dismiss progress warning';

export type PromptChoice = 'continue' | 'restart';

export interface ResumePrompt {
  /** Closes without a choice and puts the root back as it was. */
  close(): void;
}

interface Saved {
  el: Element;
  inert: boolean;
  ariaHidden: string | null;
}

export function openResumePrompt(root: HTMLElement, onChoice: (choice: PromptChoice) => void): ResumePrompt {
  const doc = root.ownerDocument;
  const previousFocus = doc.activeElement as HTMLElement | null;
  const previousPosition = root.style.position;
  root.style.position = 'relative';
  const saved: Saved[] = [];
  for (const el of Array.from(root.children)) {
    saved.push({ el, inert: (el as HTMLElement).inert === true, ariaHidden: el.getAttribute('aria-hidden') });
    (el as HTMLElement).inert = true;
    el.setAttribute('inert', '');
    el.setAttribute('aria-hidden', 'true');
  }

  const dialog = doc.createElement('div');
  dialog.setAttribute('role', 'dialog');
  dialog.setAttribute('aria-modal', 'true');
  dialog.setAttribute('aria-label', PROMPT_TITLE);
  dialog.className = 'dm-resume-prompt';
  dialog.style.cssText =
    'position:absolute;inset:0;z-index:2147483647;background:#18202ee8;display:flex;align-items:center;justify-content:center;';
  const panel = doc.createElement('div');
  panel.style.cssText =
    'background:#ffffff;color:#18202e;max-width:400px;width:calc(100% - 32px);box-sizing:border-box;padding:24px;border-radius:8px;font:16px system-ui,sans-serif;';
  const heading = doc.createElement('h2');
  heading.textContent = PROMPT_TITLE;
  heading.style.cssText = 'margin:0 0 12px;font-size:20px;';
  const text = doc.createElement('p');
  text.textContent = PROMPT_TEXT;
  const buttons = doc.createElement('div');
  buttons.style.cssText = 'display:flex;gap:12px;flex-wrap:wrap;margin-top:16px;';
  const resume = doc.createElement('button');
  resume.type = 'button';
  resume.textContent = PROMPT_CONTINUE;
  const restart = doc.createElement('button');
  restart.type = 'button';
  restart.textContent = PROMPT_RESTART;
  for (const b of [resume, restart]) b.style.cssText = 'min-height:44px;padding:8px 16px;font:inherit;cursor:pointer;';
  buttons.append(resume, restart);
  panel.append(heading, text, buttons);
  dialog.append(panel);

  let open = true;
  const teardown = () => {
    if (!open) return false;
    open = false;
    dialog.remove();
    root.style.position = previousPosition;
    for (const s of saved) {
      (s.el as HTMLElement).inert = s.inert;
      if (!s.inert) s.el.removeAttribute('inert');
      if (s.ariaHidden === null) s.el.removeAttribute('aria-hidden');
      else s.el.setAttribute('aria-hidden', s.ariaHidden);
    }
    if (previousFocus && previousFocus.isConnected && typeof previousFocus.focus === 'function') previousFocus.focus();
    return true;
  };
  const choose = (choice: PromptChoice) => {
    if (teardown()) onChoice(choice);
  };
  resume.addEventListener('click', () => choose('continue'));
  restart.addEventListener('click', () => choose('restart'));
  dialog.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      choose('restart');
    } else if (event.key === 'Tab') {
      event.preventDefault();
      (doc.activeElement === resume ? restart : resume).focus();
    }
  });
  root.append(dialog);
  resume.focus();
  return { close: () => void teardown() };
}

export function showProgressNotice(root: HTMLElement): () => void {
  const doc = root.ownerDocument;
  const notice = doc.createElement('div');
  notice.setAttribute('role', 'alert');
  notice.setAttribute('lang', 'en');
  notice.setAttribute('data-ccf-tracking-notice', '');
  notice.style.cssText =
    'position:absolute;top:12px;right:12px;z-index:2147483647;max-width:min(400px, 90%);box-sizing:border-box;' +
    'background:#fff8df;color:#292316;border:2px solid #805b00;font:16px system-ui,sans-serif;padding:12px;';
  const text = doc.createElement('p');
  text.style.margin = '0 0 8px';
  text.textContent = NOTICE_TEXT;
  const dismiss = doc.createElement('button');
  dismiss.type = 'button';
  dismiss.textContent = NOTICE_DISMISS;
  dismiss.style.cssText = 'min-height:44px;padding:8px 16px;font:inherit;cursor:pointer;';
  notice.append(text, dismiss);
  const remove = () => notice.remove();
  dismiss.addEventListener('click', () => {
    const hadFocus = doc.activeElement === dismiss;
    remove();
    if (hadFocus) (root.querySelector('[data-ccf-control]') as HTMLElement | null)?.focus();
  });
  root.append(notice);
  return remove;
}
