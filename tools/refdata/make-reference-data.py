#!/usr/bin/env python3
"""Writes the reference books that the workstation ships for its first start
(data/description/*.xml): countries and currencies with Russian names from
Debian's iso-codes, and the small fixed books. The service sends newer copies
after sign-in; these only make a fresh install and the payer mode usable.

Usage: tools/refdata/make-reference-data.py [OUTPUT_DIR]   (default: data/description)
"""
import gettext
import json
import os
import sys
from xml.sax.saxutils import quoteattr

ISO = '/usr/share/iso-codes/json'
LOCALES = '/usr/share/locale'


def russian(domain):
    try:
        return gettext.translation(domain, LOCALES, languages=['ru']).gettext
    except OSError:
        return lambda s: s


def write(path, rows):
    with open(path, 'w', encoding='utf-8', newline='\n') as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<result>\n')
        for row in rows:
            attrs = ' '.join(f'{k}={quoteattr(v)}' for k, v in row.items())
            f.write(f'  <row {attrs}/>\n')
        f.write('</result>\n')


def countries():
    tr = russian('iso_3166-1')
    data = json.load(open(os.path.join(ISO, 'iso_3166-1.json'), encoding='utf-8'))['3166-1']
    rows = [{'code': c['numeric'], 'name': tr(c['name']).upper(), 'startDate': '', 'stopDate': ''} for c in data]
    return sorted(rows, key=lambda r: r['code'])


def currencies():
    tr = russian('iso_4217')
    data = json.load(open(os.path.join(ISO, 'iso_4217.json'), encoding='utf-8'))['4217']
    rows = [{'code': c['numeric'], 'name': tr(c['name']), 'startDate': '', 'stopDate': '', 'symbolCode': c['alpha_3']}
            for c in data if 'numeric' in c]
    # The Belarusian rouble before the denomination of 01.07.2016.
    rows.append({'code': '974', 'name': 'Белорусский рубль (до деноминации)', 'startDate': '',
                 'stopDate': '30.06.2016', 'symbolCode': 'BYR'})
    return sorted(rows, key=lambda r: r['code'])


UNITS = [
    ('796', 'Штука', 'шт'), ('166', 'Килограмм', 'кг'), ('168', 'Тонна', 'т'), ('163', 'Грамм', 'г'),
    ('112', 'Литр', 'л'), ('113', 'Кубический метр', 'м3'), ('006', 'Метр', 'м'), ('055', 'Квадратный метр', 'м2'),
    ('715', 'Пара', 'пар'), ('778', 'Упаковка', 'упак'), ('625', 'Лист', 'лист'), ('736', 'Рулон', 'рул'),
    ('839', 'Комплект', 'компл'), ('704', 'Набор', 'набор'), ('018', 'Погонный метр', 'пог. м'),
    ('642', 'Единица', 'ед'), ('868', 'Бутылка', 'бут'), ('616', 'Бобина', 'боб'),
]

REDUCED_RATES = [
    # id, code (goods code), name, rate item, valid from
    ('1', '0201', 'Мясо крупного рогатого скота, свежее или охлажденное', '10', '01.01.2016'),
    ('2', '0401', 'Молоко и сливки, несгущенные', '10', '01.01.2016'),
    ('3', '1001', 'Пшеница и меслин', '10', '01.01.2016'),
    ('4', '1905', 'Хлеб, мучные кондитерские изделия', '10', '01.01.2016'),
    ('5', '3004', 'Лекарственные средства', '10', '01.01.2016'),
]

REVOKE_REASONS = [
    ('1', 'Представление заявления, содержащего недостоверные сведения', '1'),
    ('2', 'Представление уточненного заявления', '1'),
    ('3', 'Ошибочная регистрация заявления', '1'),
    ('4', 'Иные основания', '1'),
]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..', 'data', 'description')
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, 'countries.xml'), countries())
    write(os.path.join(out, 'currency_types.xml'), currencies())
    write(os.path.join(out, 'units.xml'), [{'code': c, 'name': n, 'symbol': s} for c, n, s in UNITS])
    write(os.path.join(out, 'reduced_rate_nds.xml'),
          [{'id': i, 'code': c, 'name': n, 'item': r, 'dfrom': d, 'dto': ''} for i, c, n, r, d in REDUCED_RATES])
    write(os.path.join(out, 'revoke_reason.xml'), [{'code': c, 'text': t, 'actual': a} for c, t, a in REVOKE_REASONS])
    print(f'reference books written to {os.path.abspath(out)}')


if __name__ == '__main__':
    main()
