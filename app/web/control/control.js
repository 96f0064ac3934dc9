// SPDX-License-Identifier: GPL-3.0-or-later
// The control page: the state polled every second and a half, the cycle's
// buttons, and the settings forms the program describes.
'use strict';

const token = document.querySelector('meta[name="control-token"]').content;
const $ = (id) => document.getElementById(id);
let lastPicture = '';
let polling = true;

function say(element, text, isError) {
  element.textContent = text;
  element.classList.toggle('error', Boolean(isError));
}

async function post(path, fields) {
  const body = new URLSearchParams(fields);
  body.set('token', token);
  const answer = await fetch(path, {
    method: 'POST', body, credentials: 'same-origin',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
  });
  let value = {};
  try { value = await answer.json(); } catch (e) { value = { error: answer.statusText }; }
  return { ok: answer.ok, value };
}

function showState(state) {
  const cycle = $('cycle');
  cycle.textContent = state.cycle;
  cycle.className = state.cycle.startsWith('waiting') ? 'waiting' : state.cycle;
  $('snap').disabled = !state.canSnap;
  $('start').disabled = !state.canStart;
  $('stop').disabled = !state.canStop;
  $('upload').textContent = state.upload;
  const capture = state.capture;
  if (capture) {
    $('capture').textContent = `${capture.time}, ${capture.size.toLocaleString()} bytes, ` +
      `${capture.file} (${capture.result})`;
    const picture = `${capture.picture}?t=${encodeURIComponent(capture.time + capture.counter)}`;
    if (capture.result === 'stored' && picture !== lastPicture) {
      lastPicture = picture;
      $('picture').src = picture;
      $('picture').hidden = false;
    }
  }
  const list = $('lines');
  const atEnd = list.scrollTop + list.clientHeight >= list.scrollHeight - 4;
  list.replaceChildren(...state.lines.map((line) => {
    const item = document.createElement('li');
    item.textContent = line;
    return item;
  }));
  if (atEnd) list.scrollTop = list.scrollHeight;
}

async function poll() {
  if (!polling) return;
  try {
    const answer = await fetch('state', { credentials: 'same-origin', cache: 'no-store' });
    const value = await answer.json();
    if (answer.ok) {
      showState(value);
    } else if (answer.status === 403) {
      polling = false;
      say($('message'), `${value.error} (reload this page).`, true);
      return;
    }
  } catch (e) {
    say($('message'), 'The program does not answer.', true);
  }
  setTimeout(poll, 1500);
}

async function command(name) {
  const { ok, value } = await post('command', { command: name });
  say($('message'), ok ? `Done: ${value.message}.` : `Not done: ${value.error}.`, !ok);
}

// What a field sends: a box 1 or 0, anything else its text.
function inputValue(input) {
  return input.dataset.type === 'bool' ? (input.checked ? '1' : '0') : input.value;
}

function fieldInput(field) {
  let input;
  if (field.type === 'choice') {
    input = document.createElement('select');
    for (const choice of field.choices) {
      const option = new Option(choice.name, String(choice.value));
      option.selected = choice.value === field.value;
      input.append(option);
    }
  } else {
    input = document.createElement('input');
    if (field.type === 'bool') {
      input.type = 'checkbox';
      input.checked = field.value;
    } else if (field.type === 'int') {
      input.type = 'number';
      if ('min' in field) { input.min = field.min; input.max = field.max; }
      input.value = field.value;
      if (field.optional) input.placeholder = "the camera's own";
    } else if (field.type === 'colour') {
      input.type = 'color';
      input.value = field.value;
    } else if (field.type === 'password') {
      input.type = 'password';
      input.autocomplete = 'new-password';
      input.placeholder = field.stored ? 'stored; empty keeps it' : 'none stored';
    } else {
      input.type = 'text';
      input.value = field.value;
      input.maxLength = field.maxLength;
    }
  }
  input.name = field.name;
  input.id = `f-${field.name}`;
  input.dataset.type = field.type;
  input.dataset.initial = inputValue(input);
  return input;
}

function pageForm(page) {
  const details = document.createElement('details');
  const summary = document.createElement('summary');
  summary.textContent = page.name;
  const form = document.createElement('form');
  for (const field of page.fields) {
    const row = document.createElement('div');
    row.className = 'field';
    const label = document.createElement('label');
    const input = fieldInput(field);
    label.htmlFor = input.id;
    label.textContent = `${field.key} (${field.section})`;
    if ('min' in field) {
      const range = document.createElement('span');
      range.className = 'range';
      range.textContent = ` ${field.min} to ${field.max}`;
      label.append(range);
    }
    row.append(label, input);
    form.append(row);
  }
  const save = document.createElement('button');
  save.type = 'submit';
  save.textContent = 'Save';
  const message = document.createElement('p');
  message.className = 'form-message';
  message.setAttribute('role', 'status');
  form.append(save, message);
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    // Only what was changed here goes: the rest stays as the profile has it.
    const changed = [...form.querySelectorAll('input, select')]
      .filter((input) => inputValue(input) !== input.dataset.initial);
    const fields = Object.fromEntries(changed.map((input) => [input.name, inputValue(input)]));
    const { ok, value } = await post('settings', fields);
    if (ok) {
      say(message, `Saved${value.message === 'nothing changed' ? ': nothing changed' : ''}.`);
      for (const input of changed) {
        if (input.dataset.type === 'password') input.value = '';
        input.dataset.initial = inputValue(input);
      }
    } else {
      say(message, (value.errors || [value.error]).join('; '), true);
    }
  });
  details.append(summary, form);
  return details;
}

async function loadForms() {
  const answer = await fetch('settings', { credentials: 'same-origin', cache: 'no-store' });
  if (!answer.ok) return;
  const { sheets } = await answer.json();
  const container = $('sheets');
  for (const sheet of sheets) {
    const block = document.createElement('div');
    block.className = 'sheet';
    const title = document.createElement('h3');
    title.textContent = sheet.name;
    block.append(title, ...sheet.pages.map(pageForm));
    container.append(block);
  }
}

for (const button of document.querySelectorAll('[data-command]'))
  button.addEventListener('click', () => command(button.dataset.command));
$('logout').addEventListener('click', async () => {
  await post('logout', {});
  polling = false;
  document.body.replaceChildren(Object.assign(document.createElement('p'),
    { textContent: 'Logged out. Close the browser to forget the password as well.' }));
});
poll();
loadForms();
